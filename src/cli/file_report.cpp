#include "cli/file_report.h"

#include "cli/printable_text.h"
#include "io/output_target.h"

namespace korvane {

std::string SummaryLine(const std::string& input, const std::string& output, const ConvertedFile& converted) {
  const std::string shown_output = output == kStandardOutputName ? "standard output" : Printable(output);
  std::string line = Printable(input) + " -> " + shown_output + ": " + std::to_string(converted.events) + " events, " +
                     std::to_string(converted.frames) + " frames";
  const char* separator = "; ";
  if (!converted.tags.song.empty()) {
    line += separator + ("song \"" + Printable(converted.tags.song) + "\"");
    separator = ", ";
  }
  if (!converted.tags.game.empty()) line += separator + ("game \"" + Printable(converted.tags.game) + "\"");
  return line + "\n";
}

std::string TagReport(const std::string& input, const GymTags& tags) {
  if (!tags.has_header) return Printable(input) + ": no GYMX header\n";
  const std::pair<const char*, const std::string&> texts[] = {
      {"song", tags.song},         {"game", tags.game},     {"publisher", tags.publisher},
      {"emulator", tags.emulator}, {"dumper", tags.dumper}, {"comment", tags.comment},
  };
  std::string report = Printable(input) + ":\n";
  for (const auto& [name, value] : texts) report += std::string("  ") + name + ": " + Printable(value) + "\n";
  report += "  loop start: " + (tags.loop_start == 0 ? std::string("none") : "frame " + std::to_string(tags.loop_start));
  return report + "\n";
}

}  // namespace korvane
