#include "cli/memory_budget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <span>

#include "io/read_file.h"
#include "logs/gymx_header.h"
#include "logs/packed_stream.h"

namespace korvane {

namespace {

// Deflate makes at most 1,032 bytes of one (RFC 1951's longest match from a bit and a half).
constexpr std::uint64_t kMostInflatedPerByte = 1032;

// What `packed` bytes inflate to, said by `declared` where they could: else the most they could.
std::uint64_t Inflated(std::uint64_t declared, std::uint64_t packed) {
  const std::uint64_t most = std::min(kMaxInflatedBytes, kMostInflatedPerByte * packed);
  return declared <= most ? declared : most;
}

// The first and the last bytes of the file open on `fd` of `size` bytes, as far as they go.
void ReadEnds(int fd, std::uint64_t size, std::span<std::uint8_t> head, std::span<std::uint8_t> tail) {
  if (::pread(fd, head.data(), std::min<std::uint64_t>(head.size(), size), 0) < 0) std::fill(head.begin(), head.end(), 0);
  if (size < tail.size() || ::pread(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())) < 0)
    std::fill(tail.begin(), tail.end(), 0);
}

}  // namespace

std::uint64_t LogFootprint(const std::string& path, bool keeps_writes) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return 0;
  if (!S_ISREG(info.st_mode) || info.st_size == 0)
    return kMaxInputBytes * (keeps_writes ? 1 + kFaithfulBytesPerCommandByte : 1);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (!keeps_writes) return size;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;  // the conversion says why
  std::array<std::uint8_t, kGymxHeaderSize> head{};
  std::array<std::uint8_t, 4> tail{};
  ReadEnds(fd, size, head, tail);
  ::close(fd);
  // A gzip file says in its trailer what its last member inflates to; a packed GYMX log, in its
  // header. Either is held whole once inflated, besides the file.
  std::uint64_t held = 0;
  std::uint64_t commands = size;
  if (HasGzipMagic(head)) {
    held = commands = Inflated(std::uint64_t{tail[0]} | tail[1] << 8 | tail[2] << 16 | std::uint64_t{tail[3]} << 24, size);
  } else if (HasGymxMagic(head) && size >= kGymxHeaderSize) {
    LogInfo ignored;
    auto header = ParseGymxHeader(head, path, ignored);
    if (header && header->packed_size != 0) held = commands = Inflated(header->packed_size, size - kGymxHeaderSize);
  }
  return size + held + kFaithfulBytesPerCommandByte * commands;
}

void MemoryBudget::Acquire(std::uint64_t bytes) {
  std::unique_lock lock(mutex_);
  released_.wait(lock, [&] { return held_ == 0 || (held_ <= limit_ && bytes <= limit_ - held_); });
  held_ += bytes;
}

void MemoryBudget::Release(std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    held_ -= bytes;
  }
  released_.notify_all();
}

}  // namespace korvane
