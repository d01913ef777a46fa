/*
 * Checks a log's chips, resets the module's track, frame count and warnings, then decodes the
 * commands through a ClassicWriter that appends the events. The first step to fail returns its
 * error and skips the rest.
 */
#include "classic/convert_gym.h"

#include "classic/classic_writer.h"
#include "logs/converted_log.h"
#include "logs/read_log.h"
#include "midi/write_midi.h"

namespace korvane {

namespace {

void Show(StatusLine& status, std::string_view text) {
  status.SetText(text);
  status.ProcessPendingEvents();
}

}  // namespace

Result<void> ConvertGym(basKorvane& module, LogInput input, StatusLine& status, MidiFileWriter* file) {
  // Copied before the move below, which may empty the path.
  const std::string name = input.path;
  auto log = ReadLogInput(std::move(input), status);
  if (!log) return log.error();
  return ConvertLoadedLog(module, std::move(*log), name, status, file);
}

Result<void> ConvertLoadedLog(basKorvane& module, LoadedLog log, const std::string& file_name, StatusLine& status,
                              MidiFileWriter* file) {
  if (auto chips = CheckGenesisChips(log.info, file_name); !chips) return chips;
  Show(status, kConvertingGymText);
  module.TrackData.Clear();
  if (file) {
    if (auto started = StartMidi(module.TrackData, *file); !started) return started;
  }
  // Frames waited after the previous log's last event would otherwise delay this log's first one.
  module.PendingDelta = 0;
  module.Warnings.clear();

  ClassicWriter writer(module);
  if (auto decoded = DecodeLog(log, file_name, writer, status); !decoded) return decoded;
  module.Warnings = WarningsOf(log.info, file_name);
  // Moved only once WarningsOf has read it; after a failed decode the module keeps the previous
  // log's info and bytes.
  module.Info = std::move(log.info);
  module.GymData = std::move(log.bytes);
  return {};
}

}  // namespace korvane
