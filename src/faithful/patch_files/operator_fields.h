// What the patch file formats share: the chip's operators in register order, and detune as the formats count it.
#pragma once

#include <array>
#include <cstdint>

#include "chips/ym2612_registers.h"

namespace korvane::faithful {

// Every format here lists a patch's operators as the registers do, slot by slot: operators 1,
// 3, 2, 4 (kOperatorsBySlot), unless it says otherwise.

// The detune the trackers' formats hold (TFI, DMP): 3 plus the detune in -3..+3. The chip's
// 0-3 raise by that many steps and 4-7 lower by 0-3, so its 4, "-0", is 3 as 0 is.
constexpr int CenteredDetune(int chip_detune) { return chip_detune < 4 ? 3 + chip_detune : 3 - (chip_detune - 4); }

// The operator's seven registers 30-90 rebuilt from its fields, the bits the chip ignores clear.
std::array<std::uint8_t, Ym2612Patch::kOperatorRegisters> OperatorRegisters(const Ym2612Patch& patch, int op);

// B0's byte: feedback and algorithm.
inline std::uint8_t FeedbackAlgorithmByte(const Ym2612Patch& patch) {
  return static_cast<std::uint8_t>(patch.feedback() << 3 | patch.algorithm());
}

// Whether a note of the patch is ever heard: some carrier's attack rate is above 0. With 0 the
// envelope never leaves silence.
bool CanSound(const Ym2612Patch& patch);

}  // namespace korvane::faithful
