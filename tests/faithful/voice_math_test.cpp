// Loudness as MIDI carries it: the square law, 127 x 10^(dB / 40), rounded.
#include <gtest/gtest.h>

#include "faithful/voice_math.h"

namespace korvane::faithful {
namespace {

TEST(MidiLevel, FollowsTheSquareLawRounded) {
  struct Case {
    double db;
    int value;  // 127 x 10^(db / 40), worked out by hand
  };
  const Case cases[] = {
      {6.0, 127},      // louder than full: full
      {0.0, 127},      // full
      {-0.06, 127},    // 126.56
      {-0.075, 126},   // 126.45
      {-6.0, 90},      // 89.91
      {-20.0, 40},     // 40.16
      {-40.0, 13},     // 12.7
      {-75.0, 2},      // 1.67
      {-96.0, 1},      // 0.50 and a little
      {-97.0, 0},      // 0.48
      {-1000.0, 0},    // silence
  };
  for (const Case& c : cases) EXPECT_EQ(MidiLevel(c.db), c.value) << c.db << " dB";
  // Each value's own level, back again.
  for (int v = 1; v <= kMidiValueMax; ++v) EXPECT_EQ(MidiLevel(LevelOfMidi(v)), v);
}

}  // namespace
}  // namespace korvane::faithful
