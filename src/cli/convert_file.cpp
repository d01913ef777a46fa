#include "cli/convert_file.h"

#include "cli/output_check.h"

namespace korvane {

Result<ConvertedLog> ConvertFile(const std::string& input, const std::string& output, bool replace,
                                 const std::optional<FaithfulOptions>& faithful, StatusLine& status) {
  if (auto refused = RefuseTerminalOutput(output)) return *refused;
  return ConvertLog(input, MidiTarget::File(output), {.faithful = faithful, .replace = replace}, status);
}

}  // namespace korvane
