#include "midi/write_midi.h"

#include "io/replace_file.h"
#include "midi/midi_file.h"

namespace korvane {

Result<void> WriteMidi(TrackBuffer& TrackData, const std::string& path, StatusLine& status) {
  status.SetText(kWritingMidiText);
  status.ProcessPendingEvents();

  auto file = FinishMidiFile(TrackData, path);
  if (!file) return file.error();
  if (auto replaced = ReplaceFile(path, *file); !replaced) return replaced;

  status.SetText(kIdleText);
  return {};
}

}  // namespace korvane
