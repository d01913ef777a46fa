/*
 * Keeps overflow data in a file without a name, which the kernel frees when its last descriptor
 * closes. Open makes the file, Append reserves a range by advancing an atomic size and writes
 * there, and Read takes bytes back by the place Append gave. Reads and writes carry their own
 * offsets, so threads share one descriptor without a lock.
 */
#include "io/spill_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "common/errno_text.h"
#include "io/write_all.h"

namespace korvane {

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

int OpenUnnamedFile(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These errors can mean that the file system or kernel lacks O_TMPFILE, so a named file is
  // tried; others, such as ENOSPC, go straight back to the caller.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = folder + "/korvane.XXXXXX";
  // mkostemp writes the chosen letters into name itself, so the unlink below removes the right
  // file.
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// An atomic cannot be moved, so its value is read and stored anew. Nothing else may use either
// object meanwhile.
SpillFile::SpillFile(SpillFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size()), error_(std::move(other.error_)) {}

SpillFile& SpillFile::operator=(SpillFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size();
    error_ = std::move(other.error_);
  }
  return *this;
}

SpillFile::~SpillFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool SpillFile::Open() {
  const std::string folder = TemporaryFolder();
  const int fd = OpenUnnamedFile(folder);
  if (fd < 0) {
    error_ = "no temporary file could be made in " + folder + ": " + ErrnoText(errno);
    return false;
  }
  // The old file is closed only once the new one exists: a failed Open leaves the earlier file and
  // its size as they were.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  size_ = 0;
  return true;
}

bool SpillFile::Append(std::span<const std::uint8_t> bytes, std::uint64_t& place, std::string& why) {
  if (fd_ < 0) {
    why = "the temporary file is not open";
    return false;
  }
  // Each writer its own place: a failed write leaves a hole nothing reads.
  place = size_.fetch_add(bytes.size(), std::memory_order_relaxed);
  if (const int failed = WriteAllAt(fd_, place, bytes); failed != 0) {
    why = "the temporary file could not be written: " + ErrnoText(failed);
    return false;
  }
  return true;
}

bool SpillFile::Read(std::uint64_t place, std::span<std::uint8_t> bytes, std::string& why) const {
  const int failed = ReadAllAt(fd_, place, bytes);
  if (failed == 0) return true;
  why = "the temporary file could not be read back: " + (failed == kEndedEarly ? std::string("it ended early") : ErrnoText(failed));
  return false;
}

}  // namespace korvane
