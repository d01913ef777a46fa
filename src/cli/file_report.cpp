#include "cli/file_report.h"

#include "cli/printable_text.h"
#include "io/output_target.h"

namespace korvane {

std::string SummaryLine(const std::string& input, const std::string& output, const ConvertedLog& converted) {
  const std::string shown_output = output == kStandardOutputName ? "standard output" : Printable(output);
  std::string line = Printable(input) + " -> " + shown_output + ": " + std::to_string(converted.events) + " events, " +
                     std::to_string(converted.frames) + " frames";
  const char* separator = "; ";
  if (!converted.info.title.empty()) {
    line += separator + ("song \"" + Printable(converted.info.title) + "\"");
    separator = ", ";
  }
  if (!converted.info.game.empty()) line += separator + ("game \"" + Printable(converted.info.game) + "\"");
  return line + "\n";
}

std::string TagReport(const std::string& input, const LogInfo& info) {
  if (!info.has_header) return Printable(input) + ": no GYMX header\n";
  std::string report = Printable(input) + ":\n";
  const auto line = [&report](const std::string& name, const std::string& value) {
    report += "  " + name + ": " + value + "\n";
  };
  const bool vgm = info.format == LogFormat::kVgm;
  if (vgm) {
    line("format", "VGM " + info.version + (info.packed ? ", gzipped" : ""));
    const auto clock = [](std::uint32_t hz) { return hz == 0 ? std::string("none") : std::to_string(hz) + " Hz"; };
    line("YM2612", clock(info.fm_clock));
    line("SN76489", clock(info.psg_clock));
  }
  for (const LogTag& tag : info.tags) line(tag.name, Printable(tag.value));
  if (!info.loop_sample) {
    line(vgm ? "loop" : "loop start", "none");
  } else if (vgm) {
    line("loop", "from sample " + std::to_string(*info.loop_sample));
  } else {
    line("loop start", "frame " + std::to_string(*info.loop_sample / kSamplesPerFrame));
  }
  for (const std::string& warning : info.warnings) line("warning", Printable(warning));
  return report;
}

}  // namespace korvane
