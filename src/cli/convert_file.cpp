#include "cli/convert_file.h"

#include "cli/output_check.h"

namespace korvane {

Result<ConvertedLog> ConvertFile(const std::string& input, const std::string& output, bool replace,
                                 const std::optional<FaithfulOptions>& faithful, StatusLine& status) {
  auto file = OpenOutput(output, replace);
  if (!file) return file.error();
  if (faithful) return ConvertFaithfullyInto(input, *file, *faithful, status);
  return ConvertLogInto(input, *file, output, status);
}

}  // namespace korvane
