/*
 * Lays a patch out as a flat run of one-byte fields, 7 for the head and 11 for each operator, with
 * no lengths between them, so a field's place alone says what it is.
 */
#include "faithful/patch_files/dmp_file.h"

#include "faithful/patch_files/operator_fields.h"

namespace korvane::faithful {

namespace {

constexpr std::uint8_t kDmpVersion = 11;
constexpr std::uint8_t kSystemGenesis = 2;
constexpr std::uint8_t kModeFm = 1;

}  // namespace

std::array<std::uint8_t, kDmpSize> DmpBytes(const Ym2612Patch& patch) {
  std::array<std::uint8_t, kDmpSize> bytes{};
  const int head[] = {kDmpVersion, kSystemGenesis, kModeFm, 0, patch.feedback(), patch.algorithm(), 0};
  std::size_t at = 0;
  for (const int field : head) bytes[at++] = static_cast<std::uint8_t>(field);
  // `at` runs on from the head unchecked: 7 + 4 x 11 = 51 fills kDmpSize exactly, and a field
  // added here needs the size raised.
  for (const int op : kOperatorsBySlot) {
    const int fields[] = {patch.multiple(op),      patch.total_level(op),  patch.attack_rate(op),
                          patch.decay_rate(op),    patch.sustain_level(op), patch.release_rate(op),
                          patch.amplitude_modulation(op), patch.rate_scaling(op), CenteredDetune(patch.detune(op)),
                          patch.sustain_rate(op),  patch.ssg_eg(op)};
    for (const int field : fields) bytes[at++] = static_cast<std::uint8_t>(field);
  }
  return bytes;
}

}  // namespace korvane::faithful
