// What one conversion of a log into a MIDI file reports, the classic conversion's or the faithful one's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "logs/log_info.h"

namespace korvane {

struct ConvertedLog {
  std::uint64_t events = 0;            // the classic track's channel events; every event of the faithful tracks
  std::uint64_t frames = 0;            // 1/60 s frames the file plays (samples / 735)
  LogInfo info;                        // what the log says about itself
  std::vector<std::string> warnings;   // "FILE: warning: cause", for what converted but needs telling
  std::vector<std::uint8_t> midi;      // the file's bytes, when they were asked for instead of a file
  std::uint64_t samples = 0;           // 44,100 Hz samples the file plays: the log's, or its loop's passes
};

// The report's warnings from the log's, each as "FILE: warning: cause".
inline std::vector<std::string> WarningsOf(const LogInfo& info, const std::string& file) {
  std::vector<std::string> warnings;
  for (const std::string& warning : info.warnings) warnings.push_back(file + ": warning: " + warning);
  return warnings;
}

}  // namespace korvane
