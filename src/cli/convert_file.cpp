/*
 * A thin front to ConvertLog, which does the conversion: the output is checked first, then the
 * caller's choices are packed into one ConversionOptions.
 */
#include "cli/convert_file.h"

#include "cli/output_check.h"

namespace korvane {

Result<ConvertedLog> ConvertFile(const std::string& input, const std::string& output, bool replace,
                                 const std::optional<FaithfulOptions>& faithful, StatusLine& status,
                                 const std::string& preview, const std::string& score,
                                 const std::string& soundfont) {
  // A refusal returns from here, before ConvertLog is given the input.
  if (auto refused = RefuseTerminalOutput(output)) return *refused;
  const ConversionOptions options{
      .faithful = faithful, .replace = replace, .preview = preview, .score = score, .soundfont = soundfont};
  return ConvertLog(input, MidiTarget::File(output), options, status);
}

}  // namespace korvane
