#include "conversion/convert_log.h"

#include "conversion/convert_gym.h"
#include "midi/midi_file.h"
#include "midi/midi_stream.h"

namespace korvane {

namespace {

ConvertedLog Report(basKorvane& module) {
  return ConvertedLog{module.TrackData.events(), module.Info.total_samples / kSamplesPerFrame, std::move(module.Info),
                      std::move(module.Warnings), {}};
}

}  // namespace

Result<ConvertedLog> ConvertLogInto(const std::string& input, OutputFile& output, const std::string& output_name,
                                    StatusLine& status) {
  MidiStream stream(output);
  if (auto started = stream.Start(); !started) return started.error();
  basKorvane module;  // a fresh FM state for every file
  if (auto converted = ConvertGym(module, input, status, &stream); !converted) return converted.error();
  status.SetText(kWritingMidiText);
  status.ProcessPendingEvents();
  if (auto written = stream.Finish(module.TrackData, output_name); !written) return written.error();
  status.SetText(kIdleText);
  return Report(module);
}

Result<ConvertedLog> ConvertLogFile(const std::string& input, const std::string& output, StatusLine& status) {
  auto file = OutputFile::Open(output, {.replace = true});
  if (!file) return file.error();
  return ConvertLogInto(input, *file, output, status);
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
