// A temporary file no name reaches, for work too large to keep in memory: bytes added at its end and read back by place.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

namespace korvane {

// The folder temporary files go in: the one $TMPDIR names, else /tmp.
std::string TemporaryFolder();

// A file in `folder` that nobody else can open, gone by itself when it is closed however the
// process ends: O_TMPFILE where the file system has it, else a named file removed at once.
// Its descriptor, or -1 with errno set.
int OpenUnnamedFile(const std::string& folder);

class SpillFile {
 public:
  SpillFile() = default;
  SpillFile(SpillFile&& other) noexcept;
  SpillFile& operator=(SpillFile&& other) noexcept;
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;
  ~SpillFile();

  // Makes the file in TemporaryFolder() (OpenUnnamedFile). False, with error() telling why, if
  // it cannot be made.
  bool Open();
  bool is_open() const { return fd_ >= 0; }
  std::uint64_t size() const { return size_.load(std::memory_order_relaxed); }

  // Adds `bytes` at the end and gives the place they start at; false, with `why` in plain
  // words, if they could not all be written (a full disk). Safe on several threads at once,
  // once it is open.
  bool Append(std::span<const std::uint8_t> bytes, std::uint64_t& place, std::string& why);

  // Reads `bytes.size()` bytes from `place`; false, with `why` in plain words, if they are not
  // all there. Safe on several threads at once.
  bool Read(std::uint64_t place, std::span<std::uint8_t> bytes, std::string& why) const;

  // The cause of a failure to open, in plain words.
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::atomic<std::uint64_t> size_ = 0;  // places given out
  std::string error_;
};

}  // namespace korvane
