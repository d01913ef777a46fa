// The GYMX header that may precede a GYM log's commands: tags, loop start, packing.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/result.h"
#include "logs/log_info.h"

namespace korvane {

inline constexpr std::size_t kGymxHeaderSize = 428;

// "GYMX" at the start of `bytes`.
bool HasGymxMagic(std::span<const std::uint8_t> bytes);

// The header's numbers.
struct GymxHeader {
  std::uint32_t loop_start = 0;   // in frames; 0 = no loop
  std::uint32_t packed_size = 0;  // declared inflated size; 0 = commands stored as they are
};

// Reads the header at the start of `bytes` (which must start with the magic) into `info`:
// has_header, title (song), game, the six text tags, loop_sample. Fails, naming `file`, when
// `bytes` is shorter than the header.
Result<GymxHeader> ParseGymxHeader(std::span<const std::uint8_t> bytes, const std::string& file, LogInfo& info);

}  // namespace korvane
