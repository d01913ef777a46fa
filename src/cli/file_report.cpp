#include "cli/file_report.h"

namespace korvane {

namespace {

// Header text is whatever the log's maker typed; control bytes could drive the terminal.
std::string Printable(const std::string& text) {
  std::string printable = text;
  for (char& c : printable) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return printable;
}

}  // namespace

std::string SummaryLine(const std::string& input, const std::string& output, const ConvertedFile& converted) {
  std::string line = input + " -> " + output + ": " + std::to_string(converted.events) + " events, " +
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
  if (!tags.has_header) return input + ": no GYMX header\n";
  const std::pair<const char*, const std::string&> texts[] = {
      {"song", tags.song},         {"game", tags.game},     {"publisher", tags.publisher},
      {"emulator", tags.emulator}, {"dumper", tags.dumper}, {"comment", tags.comment},
  };
  std::string report = input + ":\n";
  for (const auto& [name, value] : texts) report += std::string("  ") + name + ": " + Printable(value) + "\n";
  report += "  loop start: " + (tags.loop_start == 0 ? std::string("none") : "frame " + std::to_string(tags.loop_start));
  return report + "\n";
}

}  // namespace korvane
