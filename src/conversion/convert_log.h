// One log converted to one MIDI file, as a fresh run of the program converts it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/status_line.h"
#include "io/output_file.h"
#include "logs/log_info.h"

namespace korvane {

struct ConvertedLog {
  std::uint64_t events = 0;            // channel events in the track (note, program, controller)
  std::uint64_t frames = 0;            // 1/60 s frames the log lasts
  LogInfo info;                        // what the log says about itself
  std::vector<std::string> warnings;   // "FILE: warning: cause", for what converted but needs telling
  std::vector<std::uint8_t> midi;      // the file's bytes, when they were asked for instead of a file
};

// Converts the log at `input` from a zeroed FM state into `output`, opened beforehand and named
// `output_name` in messages: the track goes into the file as it is made, so memory stays bounded
// whatever the log expands to, and the file is committed at the end. Reports on `status` as
// ConvertGym and WriteMidi do. On failure the error names the file and the cause, and an old
// output is exactly as it was.
Result<ConvertedLog> ConvertLogInto(const std::string& input, OutputFile& output, const std::string& output_name,
                                    StatusLine& status);

// ConvertLogInto a file that replaces whatever is at `output`.
Result<ConvertedLog> ConvertLogFile(const std::string& input, const std::string& output, StatusLine& status);

// The same for a log's bytes in memory, named `file` in messages: the MIDI file's bytes are in
// the result's `midi`.
Result<ConvertedLog> ConvertLogBytes(std::vector<std::uint8_t> log, const std::string& file, StatusLine& status);

}  // namespace korvane
