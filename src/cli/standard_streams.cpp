#include "cli/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

namespace korvane {

StandardStreams MakeStandardDescriptorsSafe() {
  StandardStreams streams;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    if (fd == STDOUT_FILENO) streams.output_was_closed = true;
    // open() takes the lowest free descriptor: this one, as those below it are open.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd) streams.safe = false;
  }
  return streams;
}

}  // namespace korvane
