// A patch as a TFI instrument: the 42-byte format of TFM Music Maker, which most Genesis tools import.
#pragma once

#include <array>
#include <cstdint>

#include "chips/ym2612_registers.h"

namespace korvane::faithful {

inline constexpr std::size_t kTfiSize = 42;

// The file's bytes: algorithm, feedback, then per operator in register order: multiple, detune
// (CenteredDetune), total level, rate scaling, attack, decay, sustain rate, release, sustain
// level, SSG-EG. TFI holds no amplitude-modulation bit.
std::array<std::uint8_t, kTfiSize> TfiBytes(const Ym2612Patch& patch);

}  // namespace korvane::faithful
