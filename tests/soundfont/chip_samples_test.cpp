// The chips' simple sounds as samples: DAC bytes held as the DAC holds them, the PSG's square and noise.
#include <gtest/gtest.h>

#include "soundfont/chip_samples.h"

#include <cmath>

namespace korvane {
namespace {

TEST(HeldSample, EachByteHeldAtAWholeMultipleOfItsRate) {
  // 44,100 / 8,000 = 5.5: each byte six points, stored at 48,000 Hz.
  const std::vector<std::uint8_t> bytes = {0x80, 0xFF, 0x00, 0x81};
  const soundfont::Sample sample = soundfont::HeldSample("kick", bytes, 8000, 36);
  EXPECT_EQ(sample.rate, 48000u);
  EXPECT_EQ(sample.root_key, 36);
  EXPECT_FALSE(sample.loop);
  std::vector<std::int16_t> expected;
  // 85 points a step: Game_Music_Emu's DAC beside its FM (a full swing of bytes +-10,900).
  for (int value : {0, 127 * 85, -128 * 85, 85}) expected.insert(expected.end(), 6, static_cast<std::int16_t>(value));
  EXPECT_EQ(sample.points, expected);
}

TEST(HeldSample, EveryByteValueKeepsItsOwnLevel) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  const soundfont::Sample sample = soundfont::HeldSample("all", all, 44100, 60);
  ASSERT_EQ(sample.points.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(sample.points[i], (i - 128) * 85) << "byte " << i;
}

TEST(HeldSample, RatesOutsideThePlayableAreBounded) {
  struct Case {
    double rate;
    std::uint32_t repeat;
    std::uint32_t stored;
  };
  const Case cases[] = {
      {44100, 1, 44100}, {22050, 2, 44100}, {7350, 6, 44100}, {96000, 1, 96000},
      {1, 45, 45000},         // a stream of 1 Hz taken as 1,000: a byte is not held a second
      {4e9, 1, 96000},        // nor played at 4 GHz
      {0, 45, 45000},         // no rate at all
  };
  for (const Case& c : cases) {
    EXPECT_EQ(soundfont::HoldRepeat(c.rate), c.repeat) << c.rate;
    EXPECT_EQ(soundfont::HeldSample("x", std::vector<std::uint8_t>{1}, c.rate, 60).rate, c.stored) << c.rate;
  }
}

}  // namespace
}  // namespace korvane
