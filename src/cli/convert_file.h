// One input log converted to one MIDI file, as a fresh run of the program would convert it.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "common/status_line.h"
#include "conversion/convert_log.h"
#include "faithful/convert_faithfully.h"

namespace korvane {

// Converts `input` from a zeroed FM state, or faithfully with `faithful`, and writes the MIDI file
// to `output`, reporting on `status` ("-": standard output). Whatever keeps `output` from being written (no folder, an
// existing file without `replace`, ...) is found before the log is read; an existing file that
// appears meanwhile is still not replaced without `replace`. Every failure leaves an old
// `output` exactly as it was.
Result<ConvertedLog> ConvertFile(const std::string& input, const std::string& output, bool replace,
                                 const std::optional<FaithfulOptions>& faithful, StatusLine& status);

}  // namespace korvane
