#include "cli/messages.h"

#include <unistd.h>

#include <cerrno>

#include "cli/printable_text.h"

namespace korvane {

int WriteText(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(written);
  }
  return 0;
}

void PrintError(const std::string& message) { WriteText(STDERR_FILENO, "korvane-cli: " + Printable(message) + "\n"); }

int UsageError(const std::string& message) {
  PrintError(message);
  WriteText(STDERR_FILENO, "Run with --help for more information.\n");
  return kUsageError;
}

}  // namespace korvane
