// The lines the command line prints on standard output about each file; names and tags in them
// are escaped (Printable), so that none can move the cursor or fake a line.
#pragma once

#include <string>

#include "cli/convert_file.h"
#include "conversion/gym_file.h"

namespace korvane {

// "IN -> OUT: 3 events, 10 frames" (OUT "standard output" for "-"), then `; song "S", game "G"` for the titles the header names.
std::string SummaryLine(const std::string& input, const std::string& output, const ConvertedFile& converted);

// "IN: no GYMX header", or "IN:" followed by one indented "name: value" line per tag.
std::string TagReport(const std::string& input, const GymTags& tags);

}  // namespace korvane
