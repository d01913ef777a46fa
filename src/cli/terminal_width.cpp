#include "cli/terminal_width.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

namespace korvane {

namespace {

// Starts true, so that the first TerminalColumns call asks the terminal without waiting for a
// resize.
std::atomic<bool> width_changed{true};
std::atomic<int> columns{0};

void NoteResize(int) { width_changed.store(true, std::memory_order_relaxed); }

}  // namespace

void FollowTerminalWidth() {
  struct sigaction action {};
  action.sa_handler = NoteResize;
  action.sa_flags = SA_RESTART;  // a resize must not fail a read or write
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGWINCH, &action, nullptr);
}

int TerminalColumns() {
  // The flag is cleared before the ioctl: a resize that arrives during the query sets it again,
  // and the next call asks once more.
  if (width_changed.exchange(false, std::memory_order_relaxed)) {
    winsize size{};
    columns.store(::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0, std::memory_order_relaxed);
  }
  return columns.load(std::memory_order_relaxed);
}

}  // namespace korvane
