// Writing a finished conversion's track as a Standard MIDI File.
#pragma once

#include <string>

#include "common/result.h"
#include "common/status_line.h"
#include "midi/track_buffer.h"

namespace korvane {

// Shows "writing .mid data...", closes `TrackData` with the end-of-track event and replaces the
// file at `path` with the MIDI file (format 0, one track, division 30), then shows
// "no conversion in progress.". On failure the status line keeps "writing .mid data...", the
// error names the file and the cause, and whatever was at `path` is exactly as it was.
Result<void> WriteMidi(TrackBuffer& TrackData, const std::string& path, StatusLine& status);

}  // namespace korvane
