// Writing all of a buffer to a descriptor, or reading one full, whatever a call takes at a time.
#pragma once

#include <cstdint>
#include <span>

namespace korvane {

// Writes all of `bytes` to `fd`, again after an interruption or a short write: 0, or the errno
// of the write that failed.
int WriteAll(int fd, std::span<const std::uint8_t> bytes);

// WriteAll at `offset`, the descriptor's own offset left as it is: for writers on several
// threads at once, each to its own place.
int WriteAllAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes);

// What ReadAllAt returns where the file ends before `bytes` are filled.
inline constexpr int kEndedEarly = -1;

// Fills `bytes` from `fd` at `offset`, again after an interruption or a short read: 0, the
// errno of the read that failed, or kEndedEarly.
int ReadAllAt(int fd, std::uint64_t offset, std::span<std::uint8_t> bytes);

}  // namespace korvane
