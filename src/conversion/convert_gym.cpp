/*
 * Takes a log through reading, the chip check and decoding into the module's TrackData; the module
 * receives the log's info and bytes only once decoding has succeeded.
 */
#include "conversion/convert_gym.h"

#include "conversion/classic_writer.h"
#include "logs/read_log.h"
#include "midi/midi_stream.h"

namespace korvane {

namespace {

// Events are handled at once so that the text can be drawn before ReadLogFile, which gets no
// status to report on.
void Show(StatusLine& status, std::string_view text) {
  status.SetText(text);
  status.ProcessPendingEvents();
}

}  // namespace

Result<void> ConvertGym(basKorvane& module, const std::string& path, StatusLine& status, TrackSink* spill) {
  Show(status, kReadingGymText);
  auto log = ReadLogFile(path);
  if (!log) return log.error();
  return ConvertLoadedLog(module, std::move(*log), path, status, spill);
}

Result<void> ConvertLoadedLog(basKorvane& module, LoadedLog log, const std::string& file, StatusLine& status,
                              TrackSink* spill) {
  // Checked before anything is reset: a log refused here leaves the module as it was.
  if (auto chips = CheckGenesisChips(log.info, file); !chips) return chips;
  Show(status, kConvertingGymText);
  module.TrackData.Clear();
  if (spill) module.TrackData.SpillTo(*spill, kTrackSpillBytes);
  module.PendingDelta = 0;
  module.Warnings.clear();

  ClassicWriter writer(module);
  if (auto decoded = DecodeLog(log, file, writer, status); !decoded) return decoded;
  // The warnings are copied out before log.info is moved from below.
  for (const std::string& warning : log.info.warnings) module.Warnings.push_back(file + ": warning: " + warning);
  module.Info = std::move(log.info);
  module.GymData = std::move(log.bytes);
  return {};
}

}  // namespace korvane
