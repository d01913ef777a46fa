// The checker on whole logs: what the faithful file plays against what the chips did, frame by frame.
#include <gtest/gtest.h>

#include "chip_reference.h"
#include "conversion/convert_log.h"
#include "faithfulness_check.h"
#include "game_like_log.h"
#include "logs/read_log.h"
#include "midi_reader.h"
#include "test_support.h"

namespace korvane::faithful::testing {
namespace {

using korvane::testing::FixturePath;
using korvane::testing::ReadMidi;
using korvane::testing::ReadBytes;
using korvane::testing::SilentStatus;

ChipReference ChipsOf(const std::vector<std::uint8_t>& log, const std::string& name) {
  auto loaded = LoadLog(log, name);
  EXPECT_TRUE(loaded) << loaded.error().Message();
  ChipReference chips;
  SilentStatus status;
  auto decoded = DecodeLog(*loaded, name, chips, status);
  EXPECT_TRUE(decoded) << decoded.error().Message();
  return chips;
}

Figures Faithful(const std::vector<std::uint8_t>& log, const std::string& name, int bend_range = 2) {
  SilentStatus status;
  FaithfulOptions options;
  options.bend_range = bend_range;
  auto converted = ConvertLog({log, name}, MidiTarget::Memory(), {.faithful = options}, status);
  EXPECT_TRUE(converted) << converted.error().Message();
  const Figures figures = Check(ChipsOf(log, name), ReadMidi(converted->midi), FaithfulChannels());
  std::cout << name << " faithful, bend range " << bend_range << ": " << Describe(figures) << '\n';
  return figures;
}

Figures Classic(const std::vector<std::uint8_t>& log, const std::string& name) {
  SilentStatus status;
  auto converted = ConvertLog({log, name}, MidiTarget::Memory(), {}, status);
  EXPECT_TRUE(converted) << converted.error().Message();
  const Figures figures = Check(ChipsOf(log, name), ReadMidi(converted->midi), ClassicChannels());
  std::cout << name << " classic:  " << Describe(figures) << '\n';
  return figures;
}

// What the faithful file must do on every log.
void ExpectFaithful(const Figures& f, double most_note_ons_per_key_on) {
  EXPECT_GE(f.heard, 0.99);
  EXPECT_LE(f.false_sounding, 0.01);
  EXPECT_LE(f.pitch_median, 1.0);
  EXPECT_LE(f.pitch_p99, 5.0);
  EXPECT_LE(f.level_median, 1.0);
  EXPECT_LE(f.level_p95, 3.0);
  EXPECT_GE(f.strikes_heard, 1.0);
  EXPECT_LE(f.fm_note_ons_per_key_on, most_note_ons_per_key_on);
  EXPECT_GT(f.sounding_frames, 1000u);  // the log plays: the figures mean something
}

TEST(Faithfulness, ArrowFlash) {
  const auto log = ReadBytes(FixturePath("arrow-flash.gym"));
  ExpectFaithful(Faithful(log, "arrow-flash.gym"), 1.05);
  // The classic file, measured the same way: none of the PSG, so much of what sounds unheard.
  EXPECT_LT(Classic(log, "arrow-flash.gym").heard, 0.9);
}

TEST(Faithfulness, GenesisSong) {
  const auto log = ReadBytes(FixturePath("genesis-song.vgz"));
  // FM 6 plays drums as pitch sweeps of an octave in a few frames: each is one drum note on
  // the percussion channel, whatever the range (as pitched notes, a range of 2 struck each
  // sweep again every 2 semitones).
  ExpectFaithful(Faithful(log, "genesis-song.vgz"), 1.05);
  ExpectFaithful(Faithful(log, "genesis-song.vgz", 24), 1.05);
  EXPECT_GT(Classic(log, "genesis-song.vgz").pitch_median, 5.0);
  // FM 5 plays 22 cents sharp throughout, each note an F-number's rounding off that: the
  // channel's tuning says it once, and its notes carry at most a handful of bends.
  SilentStatus status;
  auto converted = ConvertLog({log, "genesis-song.vgz"}, MidiTarget::Memory(), {.faithful = FaithfulOptions{}}, status);
  ASSERT_TRUE(converted);
  const MidiFile midi = ReadMidi(converted->midi);
  std::size_t bends = 0;
  for (std::size_t t = 0; t < midi.tracks.size(); ++t)
    if (midi.track_names[t] == "FM 5")
      for (const MidiEvent& e : midi.tracks[t]) bends += (e.status & 0xF0) == 0xE0;
  EXPECT_LE(bends, 5u);
}

TEST(Faithfulness, GameLikeLog) {
  const auto log = GameLikeLog();
  ExpectFaithful(Faithful(log, "game-like.gym"), 1.05);
  const Figures classic = Classic(log, "game-like.gym");
  EXPECT_GT(classic.level_median, 3.0);  // every note at velocity 127
}

}  // namespace
}  // namespace korvane::faithful::testing
