// The classic conversion's last step: its track closed and its MIDI file completed.
#pragma once

#include "common/result.h"
#include "common/status_line.h"
#include "midi/midi_file.h"
#include "midi/track_writer.h"

namespace korvane {

// The classic file: format 0, one track, 30 ticks per quarter note (a tick per 1/60 s frame at
// the default 120 bpm).
inline constexpr std::uint16_t kClassicFormat = 0;
inline constexpr std::uint16_t kClassicDivision = 30;

// Starts the classic file in `file`: its header chunk, then its one track chunk, into which
// `TrackData` goes as it is made (MidiFileWriter::BeginTrack).
Result<void> StartMidi(TrackWriter& TrackData, MidiFileWriter& file);

// Shows "writing .mid data...", closes `TrackData` with the end-of-track event, writes what it
// still holds and its length into `file` (begun by StartMidi) and commits it, then shows
// "no conversion in progress.". On failure the status line keeps "writing .mid data...", the
// error names the file and the cause, and whatever was at the target is exactly as it was.
Result<void> WriteMidi(TrackWriter& TrackData, MidiFileWriter& file, StatusLine& status);

}  // namespace korvane
