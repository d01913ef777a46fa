/*
 * Turns a timeline's FM patches into instrument files, one at a time: the registers are packed
 * into a fixed array, a name is built from the patch's first voice and position, and both go to
 * ReplaceFile, whose first error ends the run.
 */
#include "faithful/tfi_export.h"

#include <filesystem>

#include "chips/ym2612_registers.h"
#include "faithful/track_builder.h"
#include "io/replace_file.h"

namespace korvane::faithful {

namespace {

// Detune 0 and 4 both land on this centre; 3 gives 6 and 7 gives 0, so results span 0-6.
constexpr int kTfiDetuneCenter = 3;

// The chip's detune 0-3 raises by that many steps, 4-7 lowers by 0-3.
int TfiDetune(int detune) { return detune < 4 ? kTfiDetuneCenter + detune : kTfiDetuneCenter - (detune - 4); }

}  // namespace

std::array<std::uint8_t, kTfiSize> TfiBytes(const Ym2612Patch& patch) {
  std::array<std::uint8_t, kTfiSize> bytes{};
  bytes[0] = static_cast<std::uint8_t>(patch.algorithm());
  bytes[1] = static_cast<std::uint8_t>(patch.feedback());
  std::size_t at = 2;
  for (const int op : kOperatorsBySlot) {  // TFI's operators follow the registers' slots
    // The order here is the file's byte order; ten fields for each of four operators fill bytes
    // 2-41 exactly.
    const int fields[] = {patch.multiple(op),     TfiDetune(patch.detune(op)), patch.total_level(op),
                          patch.rate_scaling(op), patch.attack_rate(op),       patch.decay_rate(op),
                          patch.sustain_rate(op), patch.release_rate(op),      patch.sustain_level(op),
                          patch.ssg_eg(op)};
    for (const int field : fields) bytes[at++] = static_cast<std::uint8_t>(field);
  }
  return bytes;
}

// The index keeps names distinct when patches share a first voice.
std::string TfiFileName(const std::string& title, const FmPatch& patch, std::size_t index) {
  return title + " " + FmTrackName(patch.first_voice) + " patch " + std::to_string(index + 1) + ".tfi";
}

Result<void> WriteTfiFiles(const VoiceTimeline& timeline, const std::string& title, const std::string& folder) {
  for (std::size_t i = 0; i < timeline.patches.size(); ++i) {
    const auto bytes = TfiBytes(timeline.patches[i].registers);
    const std::string path = (std::filesystem::path(folder) / TfiFileName(title, timeline.patches[i], i)).string();
    // Files written before a failure stay in the folder.
    if (auto written = ReplaceFile(path, bytes); !written) return written.error();
  }
  return {};
}

}  // namespace korvane::faithful
