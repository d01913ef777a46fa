// Numbers as the logs store them: little-endian, least significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvane {

// The 16- or 32-bit number whose bytes start at `bytes`.
inline std::uint32_t Le16(const std::uint8_t* bytes) { return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8; }
inline std::uint32_t Le32(const std::uint8_t* bytes) {
  return Le16(bytes) | std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
}

// The 32-bit number at offset `at` of `bytes`, which must hold it.
inline std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t at) { return Le32(bytes.data() + at); }

}  // namespace korvane
