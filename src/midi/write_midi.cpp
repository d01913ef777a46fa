/*
 * Opens and closes a conversion's one-track MIDI file: StartMidi must run first, the track's
 * events are added in between, and WriteMidi ends the track before it finishes the file.
 */
#include "midi/write_midi.h"

namespace korvane {

Result<void> StartMidi(TrackWriter& TrackData, MidiFileWriter& file) {
  if (auto started = file.Start(kClassicFormat, 1, kClassicDivision); !started) return started;
  return file.BeginTrack(TrackData);
}

Result<void> WriteMidi(TrackWriter& TrackData, MidiFileWriter& file, StatusLine& status) {
  status.SetText(kWritingMidiText);
  status.ProcessPendingEvents();

  TrackData.AppendEndOfTrack();
  if (auto ended = file.EndTrack(TrackData); !ended) return ended;
  if (auto committed = file.Finish(); !committed) return committed;

  status.SetText(kIdleText);
  return {};
}

}  // namespace korvane
