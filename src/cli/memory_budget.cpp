#include "cli/memory_budget.h"

#include <sys/stat.h>

#include <optional>
#include <span>
#include <vector>

#include "io/read_file.h"
#include "logs/gymx_header.h"
#include "logs/packed_stream.h"

namespace korvane {

namespace {

constexpr std::size_t kCountingPiece = 64 << 10;

// Reads `stream` on into `into` until it is full or the stream ends: how many bytes came, or
// nothing when the stream is damaged or inflates past its bound.
std::optional<std::size_t> ReadUpTo(InflateStream& stream, std::span<std::uint8_t> into) {
  std::size_t filled = 0;
  while (filled < into.size()) {
    auto got = stream.Read(into.subspan(filled));
    if (!got) return std::nullopt;
    if (*got == 0) break;
    filled += *got;
  }
  return filled;
}

// What `stream` inflates to in all, read to its end; the bound when it will not inflate, as a
// conversion would find out for itself.
std::uint64_t InflatedSize(InflateStream& stream) {
  std::vector<std::uint8_t> piece(kCountingPiece);
  for (;;) {
    const auto got = ReadUpTo(stream, piece);
    if (!got) return kMaxInflatedBytes;
    if (*got < piece.size()) return stream.total();
  }
}

// The packed size a GYMX header at the start of `head` declares, 0 for none.
std::uint32_t DeclaredPackedSize(std::span<const std::uint8_t> head, const std::string& path) {
  if (!HasGymxMagic(head) || head.size() < kGymxHeaderSize) return 0;
  LogInfo ignored;
  auto header = ParseGymxHeader(head, path, ignored);
  return header ? header->packed_size : 0;
}

// The bytes of commands the log holds once inflated, counted: a gzip file's stream, a packed
// GYMX stream, or a packed stream inside a gzip file, inflated in turn.
std::uint64_t CommandBytes(std::span<const std::uint8_t> bytes, const std::string& path) {
  if (HasGzipMagic(bytes)) {
    std::vector<std::uint8_t> head(kGymxHeaderSize);
    InflateStream gzip(bytes, 0, path, kGzipStreamName);
    const auto got = ReadUpTo(gzip, head);
    if (!got) return kMaxInflatedBytes;
    if (DeclaredPackedSize(std::span(head).first(*got), path) == 0) return InflatedSize(gzip);  // counts the head too
    InflateStream outer(bytes, 0, path, kGzipStreamName);
    InflateStream packed(InflatedBytes(outer, kGymxHeaderSize), 0, path, "the packed commands");
    return InflatedSize(packed);
  }
  if (DeclaredPackedSize(bytes, path) != 0) {
    InflateStream packed(bytes.subspan(kGymxHeaderSize), 0, path, "the packed commands");
    return InflatedSize(packed);
  }
  return bytes.size();
}

}  // namespace

std::uint64_t LogFootprint(const std::string& path, bool keeps_writes) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return 0;
  if (!S_ISREG(info.st_mode) || info.st_size == 0)
    return kMaxInputBytes * (keeps_writes ? 1 + kFaithfulBytesPerCommandByte : 1);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (!keeps_writes) return size;
  auto bytes = ReadWholeFile(path);  // mapped: its pages are read again by the conversion
  if (!bytes) return 0;
  return size + kFaithfulBytesPerCommandByte * CommandBytes(*bytes, path);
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
