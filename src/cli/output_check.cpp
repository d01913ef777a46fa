/*
 * Stops a conversion to standard output when that is a terminal.
 */
#include "cli/output_check.h"

#include <unistd.h>

#include "io/output_target.h"

namespace korvane {

std::optional<Error> RefuseTerminalOutput(const std::string& output) {
  // isatty gives 0 for a file, a pipe or a closed descriptor, so those pass.
  if (output == kStandardOutputName && ::isatty(STDOUT_FILENO) == 1)
    return Error{"standard output", "is a terminal; redirect it to a file or a program, or name a file with -o"};
  return std::nullopt;
}

}  // namespace korvane
