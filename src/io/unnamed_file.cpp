/*
 * Makes files that have no name and, through /proc, can give such a file one later.
 */
#include "io/unnamed_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace korvane {

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

int OpenUnnamedFile(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These errors are taken to mean that O_TMPFILE is not supported; others, such as ENOSPC, are
  // returned at once.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = folder + "/korvane.XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  // The descriptor keeps the file usable once its name is gone.
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

namespace {
std::atomic<bool> linking_allowed{true};
}  // namespace

bool CanLinkUnnamedFiles() {
  // /proc is looked for once, on the first call, while the switch is read each time.
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can && linking_allowed.load(std::memory_order_relaxed);
}

void AllowLinkingUnnamedFiles(bool allowed) { linking_allowed.store(allowed, std::memory_order_relaxed); }

int LinkUnnamedFile(int fd, int folder_fd, const char* name) {
  // Through /proc, which needs no privilege, unlike linkat's AT_EMPTY_PATH.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // AT_SYMLINK_FOLLOW links the open file itself, not the /proc symlink to it.
  return ::linkat(AT_FDCWD, self.c_str(), folder_fd, name, AT_SYMLINK_FOLLOW);
}

}  // namespace korvane
