/*
 * Keeps a file's bytes in one growing vector: Write appends, while WriteAt only overwrites, so a
 * patch must lie within what was already written.
 */
#include "midi/midi_output.h"

#include <algorithm>
#include <cassert>

namespace korvane {

Result<void> MemoryOutput::Write(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return {};
}

Result<void> MemoryOutput::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  assert(offset + bytes.size() <= bytes_.size());
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
  return {};
}

}  // namespace korvane
