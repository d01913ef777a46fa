#include "faithful/tfi_export.h"

#include <filesystem>

#include "faithful/track_builder.h"
#include "faithful/ym2612_registers.h"
#include "io/replace_file.h"

namespace korvane::faithful {

namespace {

// The order FmPatch keeps an operator's registers.
enum PatchRegister : int { kDtMul, kTl, kRsAr, kAmD1r, kD2r, kSlRr, kSsg };
// TFI's operators follow the registers: operators 1, 3, 2, 4.
constexpr std::array<int, kOperators> kTfiOperatorOrder = {0, 2, 1, 3};
constexpr int kTfiDetuneCenter = 3;

// The chip's detune 0-3 raises by that many steps, 4-7 lowers by 0-3.
std::uint8_t TfiDetune(int detune) {
  return static_cast<std::uint8_t>(detune < 4 ? kTfiDetuneCenter + detune : kTfiDetuneCenter - (detune - 4));
}

}  // namespace

std::array<std::uint8_t, kTfiSize> TfiBytes(const FmPatch& patch) {
  std::array<std::uint8_t, kTfiSize> bytes{};
  bytes[0] = patch.feedback_algorithm & 0x07;
  bytes[1] = (patch.feedback_algorithm >> 3) & 0x07;
  std::size_t at = 2;
  for (const int op : kTfiOperatorOrder) {
    const auto& r = patch.operators[op];
    bytes[at++] = r[kDtMul] & 0x0F;
    bytes[at++] = TfiDetune((r[kDtMul] >> 4) & 0x07);
    bytes[at++] = r[kTl] & 0x7F;
    bytes[at++] = (r[kRsAr] >> 6) & 0x03;
    bytes[at++] = r[kRsAr] & 0x1F;
    bytes[at++] = r[kAmD1r] & 0x1F;
    bytes[at++] = r[kD2r] & 0x1F;
    bytes[at++] = r[kSlRr] & 0x0F;
    bytes[at++] = (r[kSlRr] >> 4) & 0x0F;
    bytes[at++] = r[kSsg] & 0x0F;
  }
  return bytes;
}

std::string TfiFileName(const std::string& title, const FmPatch& patch, std::size_t index) {
  return title + " " + FmTrackName(patch.first_voice) + " patch " + std::to_string(index + 1) + ".tfi";
}

Result<void> WriteTfiFiles(const VoiceTimeline& timeline, const std::string& title, const std::string& folder) {
  for (std::size_t i = 0; i < timeline.patches.size(); ++i) {
    const auto bytes = TfiBytes(timeline.patches[i]);
    const std::string path = (std::filesystem::path(folder) / TfiFileName(title, timeline.patches[i], i)).string();
    if (auto written = ReplaceFile(path, bytes); !written) return written.error();
  }
  return {};
}

}  // namespace korvane::faithful
