// The pitch each FM note is written at: the fundamental its patch sounds, not its channel's frequency.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "faithful/faithful_interpreter.h"

namespace korvane::faithful {
namespace {

// F-number 1000 in block 4: 1000 x 7670453 / (144 x 2^17) = 406.4 Hz, 6762.46 cents.
constexpr double kChannelCents = 6762.46;

struct Op {
  int multiple = 1, total_level = 127, decay = 0, sustain_level = 0, sustain_rate = 0;
};
struct Made {
  const char* name;
  int algorithm;
  std::array<Op, 4> ops;  // operators 1-4; an operator at level 127 is silent
  double expected_cents;  // written, against the channel's
};

// Channel 1 keyed on at F 1000, block 4, every operator attacking at once.
void Strike(FaithfulInterpreter& chip, const Made& made) {
  constexpr std::array<int, 4> kOffset = {0, 8, 4, 12};  // operators 1-4 in slot order 1, 3, 2, 4
  for (int op = 0; op < 4; ++op) {
    const Op& o = made.ops[op];
    const auto at = static_cast<std::uint8_t>(kOffset[op]);
    chip.FmWrite(0, 0x30 + at, static_cast<std::uint8_t>(o.multiple));
    chip.FmWrite(0, 0x40 + at, static_cast<std::uint8_t>(o.total_level));
    chip.FmWrite(0, 0x50 + at, 31);
    chip.FmWrite(0, 0x60 + at, static_cast<std::uint8_t>(o.decay));
    chip.FmWrite(0, 0x70 + at, static_cast<std::uint8_t>(o.sustain_rate));
    chip.FmWrite(0, 0x80 + at, static_cast<std::uint8_t>(o.sustain_level << 4 | 0x0F));
  }
  chip.FmWrite(0, 0xB0, static_cast<std::uint8_t>(made.algorithm));
  chip.FmWrite(0, 0xA4, 0x23);
  chip.FmWrite(0, 0xA0, 0xE8);
  chip.FmWrite(0, 0x28, 0xF0);
}

TEST(SoundingPitch, EachMadePatchIsWrittenInTheOctaveItSounds) {
  const Made cases[] = {
      // A carrier at multiple 0 plays half the channel's frequency: an octave below.
      {"carrier at x1/2", 7, {{{}, {}, {}, {0, 0}}}, -1200},
      // Carriers at 2 and 4 (algorithm 4: operators 2 and 4) share 2 x the frequency: an octave up.
      {"carriers at 2 and 4", 4, {{{}, {2, 0}, {}, {4, 0}}}, 1200},
      // A modulator at 3 over a carrier at 1: partials at 1, 2, 4, 5...: the channel's own.
      {"modulator 3 over carrier 1", 0, {{{}, {}, {3, 20}, {1, 0}}}, 0},
      // The same modulator over a carrier at 2: partials at |2 +- 3k|, 1, 2, 4, 5...: 1 x, not 2 x.
      {"modulator 3 over carrier 2", 0, {{{}, {}, {3, 20}, {2, 0}}}, 0},
      // A carrier at 3 alone: the twelfth above, 1200 x log2(3) cents.
      {"carrier at 3", 7, {{{}, {}, {}, {3, 0}}}, 1901.96},
      // A carrier at 1 more than 12 dB (16 steps of 0.75) below one at 2 is not heard: the 2 is.
      {"quiet carrier", 4, {{{}, {1, 17}, {}, {2, 0}}}, 1200},
      // 12 dB below exactly, it is, and sets the pitch.
      {"carrier 12 dB down", 4, {{{}, {1, 16}, {}, {2, 0}}}, 0},
      // A modulator more than 40 dB down shapes nothing.
      {"faint modulator", 0, {{{}, {}, {1, 54}, {2, 0}}}, 1200},
      // A modulator whose envelope falls away at once (decay rate 31 to the floor) is not heard
      // in the note: the carrier at 2 alone is.
      {"modulator dying at once", 0, {{{}, {}, {1, 0, 31, 15}, {2, 0}}}, 1200},
      // A modulator of a modulator 12 dB down or less counts; more, it does not.
      {"modulator of a modulator", 0, {{{}, {1, 16}, {4, 0}, {2, 0}}}, 0},
      {"faint modulator of a modulator", 0, {{{}, {1, 17}, {4, 0}, {2, 0}}}, 1200},
  };
  for (const Made& made : cases) {
    SCOPED_TRACE(made.name);
    FaithfulInterpreter chip;
    chip.Begin(LogInfo{});
    Strike(chip, made);
    chip.Wait(kSamplesPerFrame);
    const VoiceTimeline& timeline = chip.Finish();
    ASSERT_FALSE(timeline.voices[kFm1].empty());
    const VoiceRecord& record = timeline.voices[kFm1].front();
    ASSERT_TRUE(record.sounding);
    EXPECT_NEAR(record.cents, kChannelCents + made.expected_cents, 0.02);
  }
}

TEST(SoundingPitch, AVoiceChangingPatchFollowsItAndAPatchKeepsItsOctave) {
  const Made low = {"x1/2", 7, {{{}, {}, {}, {0, 0}}}, -1200};
  const Made high = {"x2", 7, {{{}, {}, {}, {2, 0}}}, 1200};
  FaithfulInterpreter chip;
  chip.Begin(LogInfo{});
  for (const Made* made : {&low, &high, &low}) {
    Strike(chip, *made);
    chip.Wait(kSamplesPerFrame);
    chip.FmWrite(0, 0x28, 0x00);
    chip.Wait(kSamplesPerFrame);
  }
  // The first patch again, now with its carrier quieter (a louder or softer note of one patch):
  // the same patch, at the same octave.
  Made softer = low;
  softer.ops[3].total_level = 40;
  Strike(chip, softer);
  chip.Wait(kSamplesPerFrame);
  const VoiceTimeline& timeline = chip.Finish();
  std::vector<double> struck;
  for (const VoiceRecord& record : timeline.voices[kFm1])
    if (record.sounding) struck.push_back(record.cents - kChannelCents);
  ASSERT_EQ(struck.size(), 4u);
  EXPECT_NEAR(struck[0], -1200, 0.02);
  EXPECT_NEAR(struck[1], 1200, 0.02);
  EXPECT_NEAR(struck[2], -1200, 0.02);
  EXPECT_NEAR(struck[3], -1200, 0.02);
  EXPECT_EQ(timeline.patches.size(), 2u);
}

}  // namespace
}  // namespace korvane::faithful
