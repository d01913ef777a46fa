#include "conversion/convert_log.h"

#include "conversion/convert_gym.h"
#include "midi/midi_file.h"
#include "midi/write_midi.h"

namespace korvane {

namespace {

ConvertedLog Report(basKorvane& module) {
  return ConvertedLog{module.TrackData.events(), module.Info.total_samples / kSamplesPerFrame, std::move(module.Info),
                      std::move(module.Warnings), {}};
}

}  // namespace

Result<ConvertedLog> ConvertLogFile(const std::string& input, const std::string& output, StatusLine& status) {
  basKorvane module;  // a fresh FM state for every file
  if (auto converted = ConvertGym(module, input, status); !converted) return converted.error();
  if (auto written = WriteMidi(module.TrackData, output, status); !written) return written.error();
  return Report(module);
}

Result<ConvertedLog> ConvertLogBytes(std::vector<std::uint8_t> log, const std::string& file, StatusLine& status) {
  basKorvane module;
  auto loaded = LoadLog(std::move(log), file);
  if (!loaded) return loaded.error();
  if (auto converted = ConvertLoadedLog(module, std::move(*loaded), file, status); !converted) return converted.error();
  auto midi = FinishMidiFile(module.TrackData, file);
  if (!midi) return midi.error();
  ConvertedLog report = Report(module);
  report.midi = std::move(*midi);
  return report;
}

}  // namespace korvane
