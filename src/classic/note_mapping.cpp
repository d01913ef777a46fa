#include "classic/note_mapping.h"

#include <array>

namespace korvane {

namespace {

constexpr int kMaxFNumber = 2047;

// The highest F-number of each semitone offset's range; offset 0 starts at F-number 0 and
// each range starts one above the previous one's end. From offset 10 up every range holds
// the F-number of its equal-tempered pitch at the NTSC clock; below that it does not.
constexpr std::array<std::int16_t, 33> kRangeTop = {
    425,  429,  436,  446,  459,  475,  494,  516,  541,  569,  //  0-9
    600,  634,  671,  711,  754,  800,  849,  901,  956,  1014,  // 10-19
    1075, 1139, 1206, 1276, 1349, 1425, 1504, 1586, 1671, 1759,  // 20-29
    1850, 1944, kMaxFNumber,                                     // 30-32
};

}  // namespace

// Looked up once per call instead of searching the ranges.
constinit const std::array<std::uint8_t, 2048> detail::kOffsetOf = [] {
  std::array<std::uint8_t, kMaxFNumber + 1> offsets{};
  std::size_t offset = 0;
  for (int f = 0; f <= kMaxFNumber; ++f) {
    if (f > kRangeTop[offset]) ++offset;
    offsets[f] = static_cast<std::uint8_t>(offset);
  }
  return offsets;
}();

}  // namespace korvane
