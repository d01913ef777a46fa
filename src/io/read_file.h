// Reading a whole input file, or its first bytes, with a bound on what is held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "io/input_bytes.h"

namespace korvane {

// Largest input read from disk: 1 GiB.
inline constexpr std::uint64_t kMaxInputBytes = std::uint64_t{1} << 30;

// The file at `path` whole: a regular file mapped, anything else read to its end whatever its
// size claims (a pipe has none, a /proc file says 0). Fails with a message naming `path` when it cannot be opened or
// read, is a folder or a device, or holds more than kMaxInputBytes.
Result<InputBytes> ReadWholeFile(const std::string& path);

// Reads at most the first `most` bytes of the file at `path`, leaving the rest unread.
Result<std::vector<std::uint8_t>> ReadFilePrefix(const std::string& path, std::uint64_t most);

}  // namespace korvane
