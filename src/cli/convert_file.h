// One input log converted to one MIDI file, as a fresh run of the program would convert it.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "common/status_line.h"
#include "conversion/gym_file.h"

namespace korvane {

struct ConvertedFile {
  std::uint64_t events = 0;  // channel events in the track (note, program, controller)
  std::uint64_t frames = 0;  // frame commands (0x00) in the log
  GymTags tags;
};

// Converts `input` from a zeroed FM state and writes the MIDI file to `output`, reporting on
// `status`. When `output` already exists and `replace` is false, fails before reading anything
// and leaves it alone; every other failure also leaves an old `output` exactly as it was.
Result<ConvertedFile> ConvertFile(const std::string& input, const std::string& output, bool replace,
                                  StatusLine& status);

}  // namespace korvane
