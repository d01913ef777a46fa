// A patch as a DMP instrument: DefleMask's preset file, version 11, an FM instrument for the Genesis.
#pragma once

#include <array>
#include <cstdint>

#include "chips/ym2612_registers.h"

namespace korvane::faithful {

inline constexpr std::size_t kDmpSize = 51;

// The file's bytes: version 11 (0x0B), system 2 (Genesis), mode 1 (FM); FMS, feedback,
// algorithm, AMS (the LFO's sensitivities, B4-B6, are no part of a patch: 0); then per operator
// in register order: multiple, total level, attack, decay, sustain level, release, amplitude
// modulation (0 or 1), rate scaling, detune (CenteredDetune), sustain rate, SSG-EG.
std::array<std::uint8_t, kDmpSize> DmpBytes(const Ym2612Patch& patch);

}  // namespace korvane::faithful
