/*
 * Packs an operator's fields back into register bytes, and tells from the carriers' attack rates
 * whether a patch can be heard.
 */
#include "faithful/patch_files/operator_fields.h"

namespace korvane::faithful {

std::array<std::uint8_t, Ym2612Patch::kOperatorRegisters> OperatorRegisters(const Ym2612Patch& patch, int op) {
  const auto byte = [](int value) { return static_cast<std::uint8_t>(value); };
  return {
      byte(patch.detune(op) << 4 | patch.multiple(op)),
      byte(patch.total_level(op)),
      byte(patch.rate_scaling(op) << 6 | patch.attack_rate(op)),
      byte(patch.amplitude_modulation(op) << 7 | patch.decay_rate(op)),
      byte(patch.sustain_rate(op)),
      byte(patch.sustain_level(op) << 4 | patch.release_rate(op)),
      byte(patch.ssg_eg(op)),
  };
}

bool CanSound(const Ym2612Patch& patch) {
  // Bit `op` of carriers() stands for operator `op`. One attacking carrier is enough; a
  // modulator's attack rate does not count.
  for (int op = 0; op < kOperators; ++op)
    if ((patch.carriers() >> op & 1) && patch.attack_rate(op) > 0) return true;
  return false;
}

}  // namespace korvane::faithful
