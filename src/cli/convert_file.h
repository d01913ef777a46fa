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
// `status` ("-": standard output). Whatever keeps `output` from being written (no folder, an
// existing file without `replace`, ...) is found before the log is read; an existing file that
// appears meanwhile is still not replaced without `replace`. Every failure leaves an old
// `output` exactly as it was.
Result<ConvertedFile> ConvertFile(const std::string& input, const std::string& output, bool replace,
                                  StatusLine& status);

}  // namespace korvane
