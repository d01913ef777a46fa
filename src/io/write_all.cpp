/*
 * Loops over write, pwrite and pread until the whole span is done, since one call may handle only
 * part of it. The result is 0 or the cause as a value, so callers need not read errno.
 */
#include "io/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace korvane {

int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Goes on after what was taken: if 4 of 10 bytes went out, the next call offers the other 6.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return 0;
}

int WriteAllAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // pwrite leaves the descriptor's own position alone, so writers at different offsets do not
    // disturb each other.
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return ENOSPC;  // nothing taken: it would take nothing again
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return 0;
}

int ReadAllAt(int fd, std::uint64_t offset, std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // The file ended before the span was full, which sets no errno, so a code of its own tells it.
    if (got == 0) return kEndedEarly;
    bytes = bytes.subspan(static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  return 0;
}

}  // namespace korvane
