/*
 * Sends text straight to a descriptor through WriteAll; the error helpers drop the write's result,
 * so UsageError returns kUsageError even when standard error cannot be written.
 */
#include "cli/messages.h"

#include <unistd.h>

#include "cli/printable_text.h"
#include "io/write_all.h"

namespace korvane {

int WriteText(int fd, const std::string& text) {
  return WriteAll(fd, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void PrintError(const std::string& message) { WriteText(STDERR_FILENO, "korvane-cli: " + Printable(message) + "\n"); }

int UsageError(const std::string& message) {
  PrintError(message);
  WriteText(STDERR_FILENO, "Run with --help for more information.\n");
  return kUsageError;
}

}  // namespace korvane
