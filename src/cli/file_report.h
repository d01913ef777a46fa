// The lines the command line prints on standard output about each file; names and tags in them
// are escaped (Printable), so that none can move the cursor or fake a line.
#pragma once

#include <string>

#include "conversion/convert_log.h"
#include "logs/log_info.h"

namespace korvane {

// "IN -> OUT: 3 events, 10 frames" (OUT "standard output" for "-"), then `; song "S", game "G"`
// for the titles the log names.
std::string SummaryLine(const std::string& input, const std::string& output, const ConvertedLog& converted);

// "IN: no GYMX header" for a headerless GYM log; otherwise "IN:" followed by one indented
// "name: value" line per tag, a VGM's chips and clocks before its tags, and the loop.
std::string TagReport(const std::string& input, const LogInfo& info);

}  // namespace korvane
