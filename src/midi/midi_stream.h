// A MIDI file written into an OutputFile while its track is made, so the track is never held whole.
#pragma once

#include <string>

#include "common/result.h"
#include "io/output_file.h"
#include "midi/track_buffer.h"

namespace korvane {

// Bytes of track held between two writes to the file.
inline constexpr std::size_t kTrackSpillBytes = 1 << 20;

class MidiStream : public TrackSink {
 public:
  // `file` must be empty and outlive the stream.
  explicit MidiStream(OutputFile& file) : file_(file) {}

  // Writes room for the file's first kMidiPrefixSize bytes; the track then spills here
  // (TrackBuffer::SpillTo, every kTrackSpillBytes).
  Result<void> Start();

  // Closes `track` with its end-of-track event, writes what it still holds, puts the header
  // chunk and the track's length in front and commits the file. Fails, naming `name`, on a
  // failed write or a track longer than kMaxTrackBytes; the old file then stays as it was.
  Result<void> Finish(TrackBuffer& track, const std::string& name);

  Result<void> Write(std::span<const std::uint8_t> bytes) override { return file_.Write(bytes); }

 private:
  OutputFile& file_;
};

}  // namespace korvane
