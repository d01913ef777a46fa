/*
 * Builds the file front to back in one growing vector: a fixed head, then the name and the FM data
 * as features. Each feature's data is gathered in a vector of its own first, because its length is
 * written ahead of it.
 */
#include "faithful/patch_files/fui_file.h"

#include <algorithm>
#include <initializer_list>

namespace korvane::faithful {

namespace {

constexpr std::uint16_t kTypeFmOpn = 1;
constexpr std::uint8_t kFourOperatorsOn = 0xF0 | 4;  // bits 4-7 each operator on, bits 0-3 the count
constexpr std::uint8_t kFourOperatorFlag = 0x20;
constexpr int kAutoVolumeScaling = 2;                 // Furnace's KVS: the carriers follow the volume
constexpr std::size_t kLongestFeature = 0xFFFF;

// Furnace's detune by the chip's: Furnace's 0-7 write the chip's 7, 6, 5, 0, 1, 2, 3, 4.
constexpr std::uint8_t kFurnaceDetune[8] = {3, 4, 5, 6, 7, 2, 1, 0};

void PutShort(std::vector<std::uint8_t>& bytes, std::size_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
}

// `code` must have two characters; its ending 0 is not copied. PutShort keeps only the low 16 bits
// of the size, so data longer than kLongestFeature would get a wrong length.
void PutFeature(std::vector<std::uint8_t>& bytes, const char* code, const std::vector<std::uint8_t>& data) {
  bytes.insert(bytes.end(), code, code + 2);
  PutShort(bytes, data.size());
  bytes.insert(bytes.end(), data.begin(), data.end());
}

std::uint8_t Byte(int value) { return static_cast<std::uint8_t>(value); }

}  // namespace

std::vector<std::uint8_t> FuiBytes(const Ym2612Patch& patch, const std::string& name) {
  std::vector<std::uint8_t> bytes = {'F', 'I', 'N', 'S'};
  PutShort(bytes, kFuiVersion);
  PutShort(bytes, kTypeFmOpn);

  // Cut to 0xFFFE bytes, which leaves room for the ending 0 within the longest feature.
  std::vector<std::uint8_t> text(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(
                                                                  std::min(name.size(), kLongestFeature - 1)));
  std::replace(text.begin(), text.end(), std::uint8_t{0}, std::uint8_t{' '});  // a 0 would end it early
  // Added after the replacing, which would have made it a space.
  text.push_back(0);
  PutFeature(bytes, "NA", text);

  std::vector<std::uint8_t> fm = {kFourOperatorsOn, Byte(patch.algorithm() << 4 | patch.feedback()), 0,
                                  kFourOperatorFlag};
  // Eight bytes an operator, 4 + 4 x 8 = 36 in all. A chip detune of 5 (-1) with multiple 2 gives
  // 2 << 4 | 2 = 0x22; sustain rate 10 gives 2 << 5 | 10 = 74.
  for (const int op : kOperatorsBySlot) {
    for (const int value : {kFurnaceDetune[patch.detune(op)] << 4 | patch.multiple(op), patch.total_level(op),
                            patch.rate_scaling(op) << 6 | patch.attack_rate(op),
                            patch.amplitude_modulation(op) << 7 | patch.decay_rate(op),
                            kAutoVolumeScaling << 5 | patch.sustain_rate(op),
                            patch.sustain_level(op) << 4 | patch.release_rate(op), patch.ssg_eg(op), 0})
      fm.push_back(Byte(value));
  }
  PutFeature(bytes, "FM", fm);
  return bytes;
}

}  // namespace korvane::faithful
