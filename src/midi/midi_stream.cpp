/*
 * Streams a file around one track: Start leaves room for the prefix, the track's bytes follow it,
 * and Finish closes the track and fills the room.
 */
#include "midi/midi_stream.h"

#include "midi/midi_file.h"

namespace korvane {

Result<void> MidiStream::Start() {
  const std::array<std::uint8_t, kMidiPrefixSize> room{};  // filled in when the length is known
  return file_.Write(room);
}

Result<void> MidiStream::Finish(TrackBuffer& track, const std::string& name) {
  track.AppendEndOfTrack();
  if (auto flushed = track.Flush(name); !flushed) return flushed;
  if (track.size() > kMaxTrackBytes) {
    return Error{name, "the MIDI track would be " + std::to_string(track.size()) +
                           " bytes, more than a MIDI file can hold (4 GiB)"};
  }
  // The prefix depends on the final size, so it is written last before the commit.
  if (auto patched = file_.WriteAt(0, MidiPrefix(track.size())); !patched) return patched;
  return file_.Commit();
}

}  // namespace korvane
