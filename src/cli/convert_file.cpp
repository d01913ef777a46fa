#include "cli/convert_file.h"

#include <sys/stat.h>

namespace korvane {

namespace {

Result<void> CheckOutput(const std::string& output, bool replace) {
  struct stat info;
  if (::lstat(output.c_str(), &info) != 0) return {};  // absent, or the write will tell why not
  if (S_ISDIR(info.st_mode)) return Error{output, "is a folder, not a file"};
  if (!replace) return Error{output, "already exists; use -f to replace it"};
  return {};
}

}  // namespace

Result<ConvertedLog> ConvertFile(const std::string& input, const std::string& output, bool replace,
                                 StatusLine& status) {
  if (auto checked = CheckOutput(output, replace); !checked) return checked.error();
  return ConvertLogFile(input, output, status);
}

}  // namespace korvane
