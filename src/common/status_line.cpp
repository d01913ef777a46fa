/*
 * Formats both numbers with std::to_chars, which ignores the locale and so adds no digit grouping.
 */
#include "common/status_line.h"

#include <charconv>

namespace korvane {

std::string ProgressText(std::uint64_t position, std::uint64_t length) {
  // A 64-bit value has at most 20 decimal digits, so to_chars cannot run out of room.
  char digits[2][24];
  auto position_end = std::to_chars(std::begin(digits[0]), std::end(digits[0]), position).ptr;
  auto length_end = std::to_chars(std::begin(digits[1]), std::end(digits[1]), length).ptr;
  std::string text = "converting byte ";
  text.append(digits[0], position_end).append(" of ").append(digits[1], length_end);
  return text;
}

}  // namespace korvane
