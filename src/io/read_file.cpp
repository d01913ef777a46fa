#include "io/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/errno_text.h"

namespace korvane {

namespace {

// Reads the file at `path` up to `most` bytes. With `whole`, a longer file is an error, told by
// its size before anything is read where it has one; otherwise the rest is left unread.
Result<InputBytes> ReadFile(const std::string& path, std::uint64_t most, bool whole) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{path, "cannot be opened: " + ErrnoText(errno)};
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close{fd};

  struct stat info;
  if (::fstat(fd, &info) != 0) return Error{path, "cannot be read: " + ErrnoText(errno)};
  if (S_ISDIR(info.st_mode)) return Error{path, "is a folder, not a log file"};
  // /dev/zero or /dev/urandom would be read to the size limit first, only to be refused.
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return Error{path, "is a device, not a log file"};
  const auto too_large = [&path, most](std::uint64_t size) {
    return Error{path, "is " + std::to_string(size) + " bytes; logs larger than " + std::to_string(most) +
                           " bytes (1 GiB) are not supported"};
  };
  // Many /proc and /sys files say they hold 0 bytes, and hold more: only a size above 0 is one.
  const bool sized = S_ISREG(info.st_mode) && info.st_size > 0;
  if (whole && sized && static_cast<std::uint64_t>(info.st_size) > most) return too_large(info.st_size);
  if (whole && sized) {
    // The file's own pages, neither copied nor zeroed first.
    if (auto mapped = InputBytes::Map(fd, static_cast<std::size_t>(info.st_size))) return std::move(*mapped);
  }

  // Read to the end rather than trusting the size: a pipe has none, and a file may change.
  // One byte more than `most` tells a file that is longer.
  const std::uint64_t limit = most + 1;
  std::vector<std::uint8_t> bytes(
      std::min<std::uint64_t>(sized ? static_cast<std::uint64_t>(info.st_size) + 1 : 1 << 16, limit));
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (filled == limit) break;
      bytes.resize(std::min<std::uint64_t>(bytes.size() * 2, limit));
    }
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error{path, "cannot be read: " + ErrnoText(errno)};
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > most) {
    if (whole) return too_large(filled);
    filled = most;
  }
  bytes.resize(filled);
  return InputBytes(std::move(bytes));
}

}  // namespace

Result<InputBytes> ReadWholeFile(const std::string& path) { return ReadFile(path, kMaxInputBytes, true); }

Result<std::vector<std::uint8_t>> ReadFilePrefix(const std::string& path, std::uint64_t most) {
  auto bytes = ReadFile(path, most, false);
  if (!bytes) return bytes.error();
  return std::vector<std::uint8_t>(bytes->data(), bytes->data() + bytes->size());
}

}  // namespace korvane
