// One input log converted to one MIDI file, as a fresh run of the program would convert it.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "common/status_line.h"
#include "conversion/convert_log.h"

namespace korvane {

// Converts `input` from a zeroed FM state, or faithfully with `faithful`, and writes the MIDI file
// to `output` ("-": standard output, refused on a terminal), reporting on `status`: ConvertLog,
// which tells whatever keeps `output` from being written before the log is read, and without
// `replace` never replaces an existing file, not even one that appears meanwhile. Every failure
// leaves an old `output` exactly as it was. With a `preview` file name, a picture of the MIDI
// file goes there as well (PreviewFormatOf), opened before the log is read and moved into place
// with the MIDI file; a failure leaves every old file as it was. A `score` file name is
// written the same way (ScoreFormatOf), and so is a `soundfont` file name, with `faithful`: the
// log's instruments (ConversionOptions::soundfont).
Result<ConvertedLog> ConvertFile(const std::string& input, const std::string& output, bool replace,
                                 const std::optional<FaithfulOptions>& faithful, StatusLine& status,
                                 const std::string& preview = {}, const std::string& score = {},
                                 const std::string& soundfont = {});

}  // namespace korvane
