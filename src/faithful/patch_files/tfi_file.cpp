/*
 * Lays a patch out as a flat run of one-byte fields: 2 for the whole patch, then 10 an operator, 2
 * + 4 x 10 = 42 in all, which fills kTfiSize exactly.
 */
#include "faithful/patch_files/tfi_file.h"

#include "faithful/patch_files/operator_fields.h"

namespace korvane::faithful {

std::array<std::uint8_t, kTfiSize> TfiBytes(const Ym2612Patch& patch) {
  std::array<std::uint8_t, kTfiSize> bytes{};
  bytes[0] = static_cast<std::uint8_t>(patch.algorithm());
  bytes[1] = static_cast<std::uint8_t>(patch.feedback());
  std::size_t at = 2;
  for (const int op : kOperatorsBySlot) {
    // Release comes before sustain level here, the other way round from DmpBytes, so the two lists
    // cannot be shared.
    const int fields[] = {patch.multiple(op),     CenteredDetune(patch.detune(op)), patch.total_level(op),
                          patch.rate_scaling(op), patch.attack_rate(op),            patch.decay_rate(op),
                          patch.sustain_rate(op), patch.release_rate(op),           patch.sustain_level(op),
                          patch.ssg_eg(op)};
    for (const int field : fields) bytes[at++] = static_cast<std::uint8_t>(field);
  }
  return bytes;
}

}  // namespace korvane::faithful
