// Writing all of a buffer to a descriptor, whatever a write takes at a time.
#pragma once

#include <cstdint>
#include <span>

namespace korvane {

// Writes all of `bytes` to `fd`, again after an interruption or a short write: 0, or the errno
// of the write that failed.
int WriteAll(int fd, std::span<const std::uint8_t> bytes);

}  // namespace korvane
