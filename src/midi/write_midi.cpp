#include "midi/write_midi.h"

#include "midi/midi_file.h"
#include "io/replace_file.h"

namespace korvane {

Result<void> WriteMidi(TrackBuffer& TrackData, const std::string& path, StatusLine& status) {
  status.SetText(kWritingMidiText);
  status.ProcessPendingEvents();

  TrackData.AppendEndOfTrack();
  if (TrackData.size() > kMaxTrackBytes) {
    return Error{path, "the MIDI track would be " + std::to_string(TrackData.size()) +
                           " bytes, more than a MIDI file can hold (4 GiB)"};
  }
  if (auto replaced = ReplaceFile(path, BuildMidiFile(TrackData)); !replaced) return replaced;

  status.SetText(kIdleText);
  return {};
}

}  // namespace korvane
