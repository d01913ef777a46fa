// The DAC's sounds as SoundFont samples: its bytes held as the DAC holds them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "soundfont/sf2_file.h"

namespace korvane::soundfont {

// A stream's rate is taken as this, at least and at most (Hz): outside it no player plays a
// sample as the chip did, and at 1 Hz a byte held would take a MiB.
inline constexpr double kLeastDacRate = 1000;
inline constexpr double kMostDacRate = 96000;

// 8-bit unsigned `bytes` (midpoint 0x80) as 16-bit points (byte - 0x80) x 85, the level the
// emulator plays the DAC at beside its FM channels (kDacStep), each byte held
// for `repeat` points, stored at `rate` (kLeastDacRate-kMostDacRate) x `repeat` Hz, `repeat`
// the least that makes that 44,100 Hz or more: a player's interpolation then blurs no edge the
// DAC does not. Heard as `root_key` at its own rate; not looped.
Sample HeldSample(std::string name, std::span<const std::uint8_t> bytes, double rate, std::uint8_t root_key);

// How many points each byte of a sample at `rate` Hz is held for (HeldSample).
std::uint32_t HoldRepeat(double rate);

}  // namespace korvane::soundfont
