// One input log converted to one MIDI file, as a fresh run of the program would convert it.
#pragma once

#include <string>

#include "common/result.h"
#include "common/status_line.h"
#include "conversion/convert_log.h"

namespace korvane {

// Converts `input` and writes the MIDI file to `output`, reporting on `status`. When `output`
// already exists and `replace` is false, fails before reading anything and leaves it alone;
// every other failure also leaves an old `output` exactly as it was.
Result<ConvertedLog> ConvertFile(const std::string& input, const std::string& output, bool replace,
                                 StatusLine& status);

}  // namespace korvane
