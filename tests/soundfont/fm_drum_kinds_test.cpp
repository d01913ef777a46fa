// FM drum patches told by their sound: made kicks, snares and a hi-hat rendered by Game_Music_Emu and classified as the DAC's samples are.
#include <gtest/gtest.h>

#include <array>

#include "chips/ym2612_registers.h"
#include "faithful/drum_kinds.h"
#include "faithful/gm_programs.h"
#include "soundfont/fm_render.h"

namespace korvane {
namespace {

using faithful::DrumKind;

// One operator's fields, as the registers hold them.
struct Op {
  int multiple = 1, total_level = 0, decay = 0, sustain_level = 0, sustain_rate = 0;
};
struct DrumPatch {
  int algorithm = 0, feedback = 0;
  std::array<Op, 4> ops;  // operators 1-4
};

Ym2612Patch PatchOf(const DrumPatch& setting) {
  Ym2612Registers chip;
  for (int op = 0; op < kOperators; ++op) {
    const std::uint8_t at = kOperatorOffset[op];
    const Op& o = setting.ops[op];
    chip.Write(0, kDetuneMultipleBase + at, static_cast<std::uint8_t>(o.multiple));
    chip.Write(0, kTotalLevelBase + at, static_cast<std::uint8_t>(o.total_level));
    chip.Write(0, kRateScalingAttackBase + at, 31);
    chip.Write(0, kDecayBase + at, static_cast<std::uint8_t>(o.decay));
    chip.Write(0, kSustainRateBase + at, static_cast<std::uint8_t>(o.sustain_rate));
    chip.Write(0, kSustainReleaseBase + at, static_cast<std::uint8_t>(o.sustain_level << 4 | 15));
  }
  chip.Write(0, kFeedbackAlgorithmBase, static_cast<std::uint8_t>(setting.feedback << 3 | setting.algorithm));
  return chip.patch(0);
}

// The conversion's renderer: a strike of 200 ms.
std::vector<std::int16_t> Strike(const Ym2612Patch& patch, int key, bool falls) {
  auto rendered = soundfont::RenderFmStrike(patch, key, falls, 0.2);
  return rendered ? std::move(*rendered) : std::vector<std::int16_t>{};
}

TEST(FmDrumKinds, MadePatchesToldByTheirRender) {
  // The first two rows are the register table's mistakes: it reads operator 1's feedback 7 at
  // x15 over a low carrier as a hiss, a snare wherever it is struck below C5 unless the pitch
  // sweeps, and a sweep from low down as a kick, noise or not. Levels 0.75 dB a step;
  // algorithm 4 is two pairs (1 into 2, 3 into 4), 6 operator 1 into 2 with 3 and 4 heard alone.
  const struct {
    const char* why;
    DrumPatch patch;
    int key;
    bool falls;
    DrumKind kind;
  } cases[] = {
      {"the hiss gone in 50 ms, two carriers at x2 struck at 15 Hz and fading slowly: a kick",
       {6, 7, {{{15, 0}, {0, 10, 21, 15}, {2, 10, 21, 1, 16}, {2, 10, 21, 1, 16}}}}, 11, false, DrumKind::kKick},
      {"a carrier at x1/2 under the hiss, struck low, falling an octave, with a bright pair at x4: a snare",
       {4, 7, {{{15, 0}, {0, 13, 21, 1, 16}, {4, 0, 21, 15}, {2, 13, 16, 1, 14}}}}, 35, true, DrumKind::kSnare},
      {"the same struck an octave up, held: still a snare",
       {4, 7, {{{15, 0}, {0, 13, 21, 1, 16}, {4, 0, 21, 15}, {2, 13, 16, 1, 14}}}}, 47, false, DrumKind::kSnare},
      {"feedback 6 on x1/2 into a quick x1 carrier, struck at 12 Hz: a kick",
       {4, 6, {{{0, 0, 22, 3, 7}, {1, 6, 15, 0, 19}, {1, 0, 22, 5, 12}, {0, 6, 15, 1, 17}}}}, 7, false, DrumKind::kKick},
      {"two feedback pairs at x2 and x3 struck high, gone in 75 ms: a closed hi-hat",
       {4, 7, {{{2, 0, 0, 3}, {2, 18, 17, 2, 18}, {3, 0, 0, 2, 31}, {3, 18, 17, 4, 18}}}}, 110, false, DrumKind::kClosedHat},
  };
  for (const auto& c : cases) {
    faithful::PatchUse use;
    use.notes = 200;
    use.median_key = use.commonest_key = c.key;
    use.median_frames = 7;
    use.two_key_share = 1.0;
    use.falling_share = c.falls ? 0.9 : 0.0;
    use.voices = 1;
    const std::vector<faithful::PatchChoice> choices =
        faithful::ChoosePatches({faithful::FmPatch{PatchOf(c.patch), 0}}, {use}, faithful::ProgramMode::kSound, Strike);
    ASSERT_TRUE(choices[0].drum) << c.why;
    EXPECT_EQ(DrumKindName(faithful::KindOfNote(choices[0].drum_note)), DrumKindName(c.kind))
        << c.why << ": note " << int{choices[0].drum_note};
  }
}

}  // namespace
}  // namespace korvane
