// The tempo map: its exact tick arithmetic, the grid it finds in made songs of known rows, and in the real logs.
#include "faithful/tempo_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <random>

#include "faithful/convert_faithfully.h"
#include "faithful/faithful_interpreter.h"
#include "logs/read_log.h"
#include "midi_reader.h"
#include "test_support.h"

namespace korvane::faithful {
namespace {

using korvane::testing::FixturePath;
using korvane::testing::ReadBytes;
using korvane::testing::SilentStatus;

// ---- Real logs ----------------------------------------------------------------------------------

struct RealLog {
  std::vector<std::uint64_t> onsets;    // the timeline's, as the map is found from
  std::vector<std::uint64_t> note_ons;  // the faithful file's, back in samples
  std::uint64_t frame = kSamplesPerFrame;
  std::uint64_t end = 0;
  std::optional<std::uint64_t> loop;
};

RealLog ReadRealLog(const std::string& name) {
  RealLog real;
  const auto bytes = ReadBytes(FixturePath(name));
  auto loaded = LoadLog(bytes, name);
  EXPECT_TRUE(loaded);
  FaithfulInterpreter interpreter;
  SilentStatus status;
  EXPECT_TRUE(DecodeLog(*loaded, name, interpreter, status));
  const VoiceTimeline& timeline = interpreter.Finish();
  real.onsets = NoteOnsets(timeline);
  real.frame = loaded->info.rate == kPalFrameRate ? kSamplesPerPalFrame : kSamplesPerFrame;
  real.end = timeline.end_sample;
  real.loop = loaded->info.loop_sample;
  auto converted = ConvertFaithfullyBytes(bytes, name, FaithfulOptions{}, status);
  EXPECT_TRUE(converted);
  const auto midi = testing::ReadMidi(converted->midi);
  for (const auto& track : midi.tracks)
    for (const auto& e : track)
      // Today's file is 1,200 ticks a second: a tick is 36.75 samples.
      if ((e.status & 0xF0) == 0x90 && e.data2 > 0) real.note_ons.push_back(e.tick * 147 / 4);
  std::sort(real.note_ons.begin(), real.note_ons.end());
  return real;
}

// A map of one tempo `factor` times the found map's first, at its phase: the same measure for
// a beat that is a little off shows how much of the found map's figure is chance.
TempoMap Detuned(const TempoMap& found, double factor) {
  TempoMap map = found;
  map.segments.resize(std::min<std::size_t>(map.segments.size(), 2));
  const TempoSegment& main = map.segments.back();
  map.segments.back().us_per_quarter = static_cast<std::uint32_t>(std::lround(main.us_per_quarter * factor));
  return map;
}

const char* const kRealLogs[] = {"arrow-flash.gym", "genesis-song.vgz", "sor2.vgm", "sonic1.vgm",
                                 "city-lights.vgm", "sonic2-emerald-hill.vgm"};

// On every real log, the share of onsets within a frame of the found map's 16ths, against the
// same for a beat 7% off (what chance gives a grid that fine) and for today's frames map. The
// onsets are the timeline's, which the map is found from; the file's note-ons, which also
// count restrikes where a pitch sweeps past the bend range, are shown beside them.
TEST(TempoMapReal, HoldsTheOnsetsOfRealLogs) {
  std::vector<double> found_shares, margins;
  for (const char* name : kRealLogs) {
    const RealLog real = ReadRealLog(name);
    const TempoMap map = FindTempoMap({real.onsets, real.frame, real.end, real.loop});
    const double found = OnSixteenths(map, real.onsets, real.frame);
    const double off = OnSixteenths(Detuned(map, 1.07), real.onsets, real.frame);
    const double frames = OnSixteenths(FramesTempoMap(), real.onsets, real.frame);
    std::cout << name << ": " << real.onsets.size() << " onsets; tempos";
    for (const auto& s : map.segments) std::cout << ' ' << 60e6 / s.us_per_quarter << " bpm from tick " << s.start_tick;
    std::cout << "; " << map.numerator << "/4, bar 1 at tick " << map.bar_one_tick;
    if (real.loop) std::cout << ", the loop at tick " << map.TickOf(*real.loop);
    std::cout << "\n  on 16ths: " << 100 * found << "%, a beat 7% off " << 100 * off << "%, the frames map "
              << 100 * frames << "%; the file's " << real.note_ons.size() << " note-ons "
              << 100 * OnSixteenths(map, real.note_ons, real.frame) << "% (frames map "
              << 100 * OnSixteenths(FramesTempoMap(), real.note_ons, real.frame) << "%)\n";
    found_shares.push_back(found);
    margins.push_back(found - off);
  }
  // Six logs: the median is the mean of the middle two.
  std::sort(found_shares.begin(), found_shares.end());
  std::sort(margins.begin(), margins.end());
  EXPECT_GE((found_shares[2] + found_shares[3]) / 2, 0.85);
  EXPECT_GE((margins[2] + margins[3]) / 2, 0.25);
}

}  // namespace
}  // namespace korvane::faithful
