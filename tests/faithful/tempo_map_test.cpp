// The tempo map: its exact tick arithmetic, the grid it finds in made songs of known rows, and in the real logs.
#include "faithful/tempo_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <random>
#include <tuple>

#include "conversion/convert_log.h"
#include "faithful/faithful_interpreter.h"
#include "logs/read_log.h"
#include "midi_reader.h"
#include "test_support.h"
#include "timeline_song.h"

namespace korvane::faithful {
namespace {

using korvane::testing::FixturePath;
using korvane::testing::ReadBytes;
using korvane::testing::SilentStatus;

// ---- The exact tick arithmetic --------------------------------------------------------------

TEST(TempoMapTicks, FramesMapIsTodaysGrid) {
  // round(sample x 1,200 / 44,100), worked out by hand: a tick is 36.75 samples.
  const struct {
    std::uint64_t sample, tick;
  } kCases[] = {
      {0, 0},
      {18, 0},          // 0.49 tick
      {19, 1},          // 0.517 tick
      {55, 1},          // 1.497
      {56, 2},          // 1.524
      {735, 20},        // a frame
      {44100, 1200},    // a second
      {317520000, 8640000},    // two hours
      {317520018, 8640000},    // and 0.49 tick
      {317520019, 8640001},    // and 0.517 tick
      {1000000000000, 27210884354},  // 27,210,884,353.74 ticks: past 64 bits of exact units
  };
  const TempoMap map = FramesTempoMap();
  ASSERT_EQ(map.segments.size(), 1u);
  EXPECT_EQ(map.segments[0].us_per_quarter, 400000u);
  EXPECT_EQ(map.numerator, 4);
  EXPECT_EQ(map.bar_one_tick, 0u);
  for (const auto& c : kCases) EXPECT_EQ(map.TickOf(c.sample), c.tick) << "sample " << c.sample;
  // And the formula the file is written with today, over a stretch of every sample.
  for (std::uint64_t sample = 0; sample < 100000; ++sample)
    ASSERT_EQ(map.TickOf(sample), (sample * 8 + 147) / 294) << "sample " << sample;
}

TEST(TempoMapTicks, NoDriftOverTwoHours) {
  // Three tempos as a found map states them: 124.6 bpm, a bridging beat, 173 bpm. Each
  // boundary's time is what the tempos before it add up to, in us: 10,000 beats of 481,541 us,
  // then one of 300,001 us.
  TempoMap map;
  map.segments = {{0, 0, 481541},
                  {4800000, 4800000ull * 441 * 481541, 300001},
                  {4800480, 4800000ull * 441 * 481541 + 480ull * 441 * 300001, 346821}};
  const long double second_start_us = 10000.0L * 481541 + 300001;
  const std::uint64_t two_hours = 7200ull * 44100;
  // The exact tick of two hours: 4,800,480 ticks, then the rest of the time at 346,821 us a beat.
  const long double exact = 4800480.0L + (7200e6L - second_start_us) * 480 / 346821;
  EXPECT_LE(std::abs(static_cast<long double>(map.TickOf(two_hours)) - exact), 0.5L);
  EXPECT_EQ(map.TickOf(two_hours), static_cast<std::uint64_t>(std::llround(static_cast<double>(exact))));
  // The boundaries themselves: a tick before, at and after the second one.
  EXPECT_EQ(map.TickOf(static_cast<std::uint64_t>(4815410.0L * 44100 / 1000)), 4800000u);  // 4,815.41 s
  EXPECT_NEAR(map.SampleOf(4800480), static_cast<double>(second_start_us / 1e6L * 44100), 1e-3);
}

TEST(TempoMapTicks, FixedTempo) {
  EXPECT_EQ(FixedTempoMap(124.6).segments.at(0).us_per_quarter, 481541u);  // 60e6 / 124.6 = 481,540.9
  EXPECT_EQ(FixedTempoMap(120).segments.at(0).us_per_quarter, 500000u);
  EXPECT_EQ(FixedTempoMap(120).TickOf(44100), 960u);  // two beats a second
  EXPECT_EQ(FixedTempoMap(0.001).segments.at(0).us_per_quarter, kMostTempo);  // slower than a tempo event says
  EXPECT_EQ(FixedTempoMap(1e9).segments.at(0).us_per_quarter, kLeastTempo);
}

TEST(TempoMapTicks, PickupBarHasItsOwnSignature) {
  TempoMap map = FramesTempoMap();
  map.bar_one_tick = 960;
  const std::vector<TimeSignature> signatures = map.TimeSignatures();
  ASSERT_EQ(signatures.size(), 2u);
  EXPECT_EQ(signatures[0].tick, 0u);
  EXPECT_EQ(signatures[0].numerator, 2);
  EXPECT_EQ(signatures[0].denominator_power, 2);
  EXPECT_EQ(signatures[1].tick, 960u);
  EXPECT_EQ(signatures[1].numerator, 4);
  // A pickup of three 8ths, of five (an 8th's lead-in before two beats): in 8ths.
  for (const auto& [tick, numerator, power] : {std::tuple{720, 3, 3}, {1200, 5, 3}}) {
    map.first_beat_tick = static_cast<std::uint64_t>(tick) % kTicksPerQuarter;
    map.bar_one_tick = static_cast<std::uint64_t>(tick);
    EXPECT_EQ(map.TimeSignatures()[0].numerator, numerator) << tick;
    EXPECT_EQ(map.TimeSignatures()[0].denominator_power, power) << tick;
  }
}

// ---- Made songs of known grids ----------------------------------------------------------------

// The frame (from the song's first row) that row n of a driver's grid starts on.
using Rows = std::function<double(int)>;

struct MadeSong {
  std::vector<std::uint64_t> onsets;
  std::vector<std::uint64_t> downbeats;  // the sample of each bar's first row
  std::uint64_t end = 0;
};

// A song on `rows`: bars of `bar_rows` rows (16 in 4/4, 12 in 3/4) after `pickup` rows, a kick,
// bass and chord on each downbeat, a snare on the half bar (4/4), hats on the beats of
// `beat_rows` rows, a melody on most 8ths (every other row; every row where a beat is three)
// and some syncopated 16ths; 3% of notes a few frames off the grid, and the whole starting
// `lead` frames into the log, at `offset` samples into its frame.
MadeSong MakeSong(const Rows& rows, int count, std::uint64_t frame, int bar_rows, int pickup, int lead,
                  std::uint64_t offset, unsigned seed, int beat_rows = 4) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> chance(0, 1);
  MadeSong song;
  auto at = [&](int row) { return static_cast<std::uint64_t>(lead + rows(row)) * frame + offset; };
  auto strike = [&](int row, int notes) {
    for (int i = 0; i < notes; ++i) {
      std::int64_t sample = static_cast<std::int64_t>(at(row));
      if (chance(random) < 0.03) sample += static_cast<std::int64_t>(frame) * (chance(random) < 0.5 ? -3 : 2);
      song.onsets.push_back(static_cast<std::uint64_t>(std::max<std::int64_t>(0, sample)));
    }
  };
  for (int row = 0; row < count; ++row) {
    const int place = ((row - pickup) % bar_rows + bar_rows) % bar_rows;
    if (row >= pickup && place == 0) {
      song.downbeats.push_back(at(row));
      strike(row, 3);
    } else if (bar_rows / beat_rows == 4 && place == bar_rows / 2) {
      strike(row, 2);
    } else if (place % beat_rows == 0) {
      strike(row, chance(random) < 0.9 ? 1 : 0);
    }
    const int eighth_rows = beat_rows == 3 ? 1 : 2;
    if (place % eighth_rows == 0 ? chance(random) < 0.6 : chance(random) < 0.2) strike(row, 1);
  }
  song.end = at(count) + 44100;
  return song;
}

// The tempo in bpm the map states at `sample`.
double BpmAt(const TempoMap& map, std::uint64_t sample) {
  const std::uint64_t tick = map.TickOf(sample);
  const TempoSegment* in = &map.segments.front();
  for (const TempoSegment& s : map.segments)
    if (s.start_tick <= tick) in = &s;
  return 60e6 / in->us_per_quarter;
}

// Within 0.5% of `truth`, or of twice or half it.
bool BeatMatches(double bpm, double truth) {
  for (const double f : {1.0, 2.0, 0.5})
    if (std::abs(bpm / (truth * f) - 1) <= 0.005) return true;
  return false;
}

// Every onset within 1 ms of the moment of its tick.
void ExpectTicksHoldTime(const TempoMap& map, const std::vector<std::uint64_t>& onsets, const std::string& name) {
  double worst = 0;
  for (const std::uint64_t s : onsets)
    worst = std::max(worst, std::abs(map.SampleOf(map.TickOf(s)) - static_cast<double>(s)));
  EXPECT_LE(worst, 44.1) << name << ": samples off";
}

TEST(TempoMapFound, MadeSongsOfKnownGrids) {
  constexpr int kRows = 1024;  // 64 bars
  const Rows sevens = [](int n) { return 7.0 * n; };
  const Rows six_seven = [](int n) { return std::floor(6.5 * n); };
  const Rows six_then_eight = [](int n) { return n < kRows / 2 ? 6.0 * n : 6.0 * kRows / 2 + 8.0 * (n - kRows / 2); };
  const Rows fives = [](int n) { return 5.0 * n; };
  const Rows accumulator = [](int n) { return std::floor(n * 65.0 / 9); };  // 7,7,7,7,7,8,7,7,8...: 124.6 bpm
  const struct {
    const char* name;
    const Rows& rows;
    std::uint64_t frame;
    double first_bpm, second_bpm;  // the truth in the first and last quarter of the song
    int pickup, lead;
    std::uint64_t offset;
  } kCases[] = {
      // A row of 7 frames is a 16th of 28 frames a beat: 3,600 / 28 = 128.57 bpm.
      {"rows of 7", sevens, kSamplesPerFrame, 3600.0 / 28, 3600.0 / 28, 0, 0, 0},
      {"rows of 7, a pickup of a beat after silence", sevens, kSamplesPerFrame, 3600.0 / 28, 3600.0 / 28, 4, 45, 0},
      {"rows of 6 and 7: 26 frames a beat", six_seven, kSamplesPerFrame, 3600.0 / 26, 3600.0 / 26, 0, 12, 300},
      {"rows of 6 then 8 halfway", six_then_eight, kSamplesPerFrame, 150, 112.5, 6, 3, 0},
      // 50 Hz: 20 frames a beat is 3,000 / 20 = 150 bpm.
      {"50 Hz rows of 5", fives, kSamplesPerPalFrame, 150, 150, 2, 20, 500},
      {"an accumulator's rows of 65/9", accumulator, kSamplesPerFrame, 3600 * 9 / 260.0, 3600 * 9 / 260.0, 0, 1, 0},
  };
  for (const auto& c : kCases) {
    const MadeSong song = MakeSong(c.rows, kRows, c.frame, 16, c.pickup, c.lead, c.offset, 7);
    const TempoMap map = FindTempoMap({song.onsets, c.frame, song.end, std::nullopt});
    const double first = BpmAt(map, song.onsets[song.onsets.size() / 4]);
    const double second = BpmAt(map, song.onsets[song.onsets.size() * 3 / 4]);
    EXPECT_TRUE(BeatMatches(first, c.first_bpm)) << c.name << ": " << first << " bpm, not " << c.first_bpm;
    EXPECT_TRUE(BeatMatches(second, c.second_bpm)) << c.name << ": " << second << " bpm, not " << c.second_bpm;
    const double on = OnSixteenths(map, song.onsets, c.frame);
    std::cout << c.name << ": " << first << " and " << second << " bpm, " << map.segments.size() << " tempos, "
              << 100 * on << "% on 16ths, bar 1 at tick " << map.bar_one_tick << '\n';
    EXPECT_GE(on, 0.95) << c.name;
    EXPECT_EQ(map.numerator, 4) << c.name;
    // The first downbeat on a bar line, to within a frame.
    const std::uint64_t bar = kTicksPerQuarter * 4;
    const std::uint64_t tick = map.TickOf(song.downbeats.front());
    ASSERT_GE(tick + bar / 2, map.bar_one_tick) << c.name;
    const std::uint64_t line = (tick + bar / 2 - map.bar_one_tick) / bar * bar + map.bar_one_tick;
    EXPECT_LE(std::abs(map.SampleOf(line) - static_cast<double>(song.downbeats.front())), static_cast<double>(c.frame))
        << c.name << ": the first downbeat at tick " << tick << ", bar 1 at " << map.bar_one_tick;
    ExpectTicksHoldTime(map, song.onsets, c.name);
  }
}

TEST(TempoMapFound, EveryTempoOfTheRange) {
  // The search skips lengths of 16th it can show score too little: a song at any tempo from
  // the slowest to the fastest it tries, on whole rows or an accumulator's, at 60 and 50 Hz,
  // is still found at its tempo. A row of r frames at F frames a second is F x 15 / r bpm.
  // (How well the grid then holds every onset varies with the accumulator's pattern; that is
  // not what this checks.)
  for (const std::uint64_t frame : {std::uint64_t{kSamplesPerFrame}, std::uint64_t{kSamplesPerPalFrame}}) {
    const double frames_per_second = 44100.0 / static_cast<double>(frame);
    for (double bpm = 72; bpm <= 178; bpm += 7.3) {
      const double row = frames_per_second * 15 / bpm;
      const MadeSong song = MakeSong([row](int n) { return std::floor(n * row); }, 512, frame, 16, 0, 0, 0,
                                     static_cast<unsigned>(bpm));
      const TempoMap map = FindTempoMap({song.onsets, frame, song.end, std::nullopt});
      const double found = BpmAt(map, song.onsets[song.onsets.size() / 2]);
      EXPECT_TRUE(BeatMatches(found, bpm)) << frame << " samples a frame: " << found << " bpm, not " << bpm;
      ExpectTicksHoldTime(map, song.onsets, std::to_string(bpm) + " bpm");
    }
  }
}

TEST(TempoMapFound, ChangeLateInALongSong) {
  // 40 minutes on rows of 7 frames (128.6 bpm), then 10 on rows of 6 (150 bpm): the grid is
  // refitted over stretches far longer than a window, and each part keeps its own tempo.
  constexpr int kFirstRows = 40 * 60 * 60 / 7;
  constexpr int kRows = kFirstRows + 10 * 60 * 60 / 6;
  const Rows rows = [](int n) { return n < kFirstRows ? 7.0 * n : 7.0 * kFirstRows + 6.0 * (n - kFirstRows); };
  const MadeSong song = MakeSong(rows, kRows, kSamplesPerFrame, 16, 0, 0, 0, 17);
  const TempoMap map = FindTempoMap({song.onsets, kSamplesPerFrame, song.end, std::nullopt});
  const std::uint64_t change = 7ull * kFirstRows * kSamplesPerFrame;
  for (const auto& [sample, bpm] : {std::pair{change / 2, 3600.0 / 28}, {change - 44100 * 60, 3600.0 / 28},
                                    {change + 44100 * 60, 150.0}, {song.end - 44100 * 5, 150.0}}) {
    const double found = BpmAt(map, sample);
    EXPECT_TRUE(BeatMatches(found, bpm)) << "at sample " << sample << ": " << found << " bpm, not " << bpm;
  }
  EXPECT_GE(OnSixteenths(map, song.onsets, kSamplesPerFrame), 0.95);
  ExpectTicksHoldTime(map, song.onsets, "a change late in a long song");
}

TEST(TempoMapFound, MusicOffTheBeatGetsALeadIn) {
  // Rows of 7 frames (a beat of 28, 466,667 us) from frame 2: two frames are too short for an
  // 8th a musician counts (10 frames at 180 bpm), so the lead-in takes in the music's first 8th,
  // 16 frames as one 8th: 32 frames a quarter, 533,333 us, 112.5 bpm, not one beat of 2 frames
  // (1,800 bpm) or a 64th. The first note is at tick 2 / 16 x 240 = 30, the beats from tick 0,
  // and the bar from tick 0, whole: no pickup bar.
  const MadeSong song = MakeSong([](int n) { return 7.0 * n; }, 512, kSamplesPerFrame, 16, 0, 2, 0, 13);
  const TempoMap map = FindTempoMap({song.onsets, kSamplesPerFrame, song.end, std::nullopt});
  ASSERT_EQ(map.segments.size(), 2u);
  EXPECT_NEAR(map.segments[0].us_per_quarter, 533333, 1);
  EXPECT_EQ(map.segments[1].start_tick, 240u);
  EXPECT_NEAR(map.segments[1].us_per_quarter, 466667, 200);  // the fit of 3% stray notes
  EXPECT_EQ(map.TickOf(song.downbeats.front()), 30u);
  EXPECT_EQ(map.first_beat_tick, 0u);
  EXPECT_EQ(map.bar_one_tick, 0u);
  ASSERT_EQ(map.TimeSignatures().size(), 1u);
  EXPECT_EQ(map.TimeSignatures()[0].numerator, 4);
  EXPECT_GE(OnSixteenths(map, song.onsets, kSamplesPerFrame), 0.95);
  ExpectTicksHoldTime(map, song.onsets, "off the beat");
}

TEST(TempoMapFound, WaltzIsInThree) {
  const MadeSong song = MakeSong([](int n) { return 7.0 * n; }, 768, kSamplesPerFrame, 12, 0, 0, 0, 11);
  const TempoMap map = FindTempoMap({song.onsets, kSamplesPerFrame, song.end, std::nullopt});
  EXPECT_EQ(map.numerator, 3);
  EXPECT_GE(OnSixteenths(map, song.onsets, kSamplesPerFrame), 0.95);
}

TEST(TempoMapFound, RowsInThreesAreCompound) {
  // A beat of three rows of 7 frames is 21 frames, a dotted quarter at 171.4 bpm: each row an
  // 8th, a quarter of 14 frames (257.1 bpm). With the melody on every other 16th, six rows are
  // the beat, 42 frames (85.7 bpm), each row a 16th and the quarter 28 frames (128.6 bpm). Both
  // 12/8, a bar of four beats; so is a shuffle, the beat's three rows played long-short (no
  // note on its second row). The same rows in fours, with triplet figures, stay in 4/4.
  const Rows sevens = [](int n) { return 7.0 * n; };
  const struct {
    const char* name;
    int bar_rows, beat_rows;
    std::uint32_t beat_ticks;
    double quarter_bpm;
    int signature;  // its numerator, in 8ths or quarters
    bool shuffle;
  } kCases[] = {
      {"three 8th rows a beat", 12, 3, 720, 3600.0 / 14, 12, false},
      {"a shuffle", 12, 3, 720, 3600.0 / 14, 12, true},
      {"six 16th rows a beat", 24, 6, 720, 3600.0 / 28, 12, false},
      {"four 16th rows a beat", 16, 4, 480, 3600.0 / 28, 4, false},
  };
  for (const auto& c : kCases) {
    MadeSong song = MakeSong(sevens, 768, kSamplesPerFrame, c.bar_rows, 0, 0, 0, 23, c.beat_rows);
    if (c.beat_rows == 4)  // a triplet figure of three rows on every 8th bar's last beat
      for (int bar = 0; bar < 768 / 16; bar += 8)
        for (const int row : {12, 13, 14, 15}) song.onsets.push_back(static_cast<std::uint64_t>(7 * (16 * bar + row)) * kSamplesPerFrame);
    if (c.shuffle)
      std::erase_if(song.onsets, [](std::uint64_t s) { return s % (7 * kSamplesPerFrame) == 0 && s / (7 * kSamplesPerFrame) % 3 == 1; });
    std::sort(song.onsets.begin(), song.onsets.end());
    const TempoMap map = FindTempoMap({song.onsets, kSamplesPerFrame, song.end, std::nullopt});
    EXPECT_EQ(map.beat_ticks, c.beat_ticks) << c.name;
    EXPECT_NEAR(BpmAt(map, song.onsets[song.onsets.size() / 2]), c.quarter_bpm, 0.01) << c.name;
    ASSERT_FALSE(map.TimeSignatures().empty()) << c.name;
    EXPECT_EQ(map.TimeSignatures().back().numerator, c.signature) << c.name;
    EXPECT_GE(OnSixteenths(map, song.onsets, kSamplesPerFrame), 0.95) << c.name;
    // The first downbeat on a bar line.
    EXPECT_EQ((map.TickOf(song.downbeats.front()) - map.bar_one_tick) % (4 * c.beat_ticks), 0u) << c.name;
  }
}

TEST(TempoMapFound, TwelveEightKeepsItsBarsThroughAChangeOfTempo) {
  // Three rows a beat, rows of 8 frames (quarters of 16 frames: 225 bpm) then of 7 (14 frames:
  // 257.1 bpm) from the 33rd bar: the bridge runs whole dotted quarters, so that every
  // downbeat after it is still on a bar line of 12/8 (2,880 ticks).
  const Rows rows = [](int n) { return n < 384 ? 8.0 * n : 8.0 * 384 + 7.0 * (n - 384); };
  const MadeSong song = MakeSong(rows, 768, kSamplesPerFrame, 12, 0, 0, 0, 29, 3);
  const TempoMap map = FindTempoMap({song.onsets, kSamplesPerFrame, song.end, std::nullopt});
  EXPECT_EQ(map.beat_ticks, 720u);
  EXPECT_NEAR(BpmAt(map, song.downbeats[8]), 225, 0.05);
  EXPECT_NEAR(BpmAt(map, song.downbeats[56]), 3600.0 / 14, 0.05);
  EXPECT_GE(OnSixteenths(map, song.onsets, kSamplesPerFrame), 0.95);
  for (const std::uint64_t downbeat : song.downbeats)
    EXPECT_EQ((map.TickOf(downbeat) + 2880 - map.bar_one_tick) % 2880, 0u) << "downbeat at sample " << downbeat;
}

TEST(TempoMapFound, HalfRowsAreSixteenthsOfCutTime) {
  // Rows of 7 frames in 4/4, and a note half a row (3.5 frames) after rows 2, 6 and 10 of every
  // bar, as a 32nd of a 128.6 bpm beat would fall: a quarter of 16ths at 257.1 bpm is past a
  // beat one counts, so the beat is a half note of four rows (128.6 bpm), each row an 8th and
  // each of those notes on a 16th, in 2/2 (its metronome on the half note, 48 MIDI clocks).
  MadeSong song = MakeSong([](int n) { return 7.0 * n; }, 1024, kSamplesPerFrame, 16, 0, 0, 0, 31);
  for (int row = 2; row < 1024; row += 4)
    if (row % 16 != 14) song.onsets.push_back(static_cast<std::uint64_t>(7 * row) * kSamplesPerFrame + 7 * kSamplesPerFrame / 2);
  std::sort(song.onsets.begin(), song.onsets.end());
  const TempoMap map = FindTempoMap({song.onsets, kSamplesPerFrame, song.end, std::nullopt});
  EXPECT_EQ(map.beat_ticks, 960u);
  EXPECT_NEAR(BpmAt(map, song.downbeats[8]), 3600.0 / 14, 0.05);
  const TimeSignature metre = map.TimeSignatures().back();
  EXPECT_EQ(metre.numerator, 2);
  EXPECT_EQ(metre.denominator_power, 1);
  EXPECT_EQ(metre.clocks_per_click, 48);
  EXPECT_GE(OnSixteenths(map, song.onsets, kSamplesPerFrame), 0.95);
  EXPECT_EQ((map.TickOf(song.downbeats.front()) + 1920 - map.bar_one_tick) % 1920, 0u);
}

TEST(TempoMapFound, DrumsTellTheBarWhereTheOnsetsCannot) {
  // Three notes on every beat (rows of 7 frames), so that each beat of the bar weighs the same,
  // and an 8th between; the song starts on a backbeat. The kicks fall on beat 1 and the snares
  // on 2 and 4: the bar starts at the kicks, after a pickup of three beats (1,440 ticks).
  std::vector<std::uint64_t> onsets, kicks, snares;
  for (int beat = 0; beat < 128; ++beat) {
    const std::uint64_t at = static_cast<std::uint64_t>(7 * 4 * beat) * kSamplesPerFrame;
    const int place = (beat + 1) % 4;  // of the bar
    onsets.insert(onsets.end(), {at, at, at, at + 14 * kSamplesPerFrame});
    if (place == 0) kicks.push_back(at);
    if (place % 2 == 1) snares.push_back(at);
  }
  const std::uint64_t end = onsets.back() + 44100;
  const TempoMap map = FindTempoMap({onsets, kSamplesPerFrame, end, std::nullopt}, {kicks, snares});
  EXPECT_EQ(map.numerator, 4);
  EXPECT_EQ(map.bar_one_tick, 1440u);
  for (const std::uint64_t kick : kicks) EXPECT_EQ((map.TickOf(kick) - map.bar_one_tick) % 1920, 0u) << kick;
}

TEST(TempoMapFound, LoopStartsABar) {
  // The same song, its onsets leaning nowhere in particular, looping from its 9th bar's second
  // beat: that beat becomes a downbeat.
  MadeSong song = MakeSong([](int n) { return 7.0 * n; }, 512, kSamplesPerFrame, 16, 0, 0, 0, 5);
  const std::uint64_t loop = 7 * (8 * 16 + 4) * kSamplesPerFrame;
  const TempoMap map = FindTempoMap({song.onsets, kSamplesPerFrame, song.end, loop});
  EXPECT_EQ((map.TickOf(loop) - map.bar_one_tick) % (4 * kTicksPerQuarter), 0u)
      << "loop at tick " << map.TickOf(loop) << ", bar 1 at " << map.bar_one_tick;
}

TEST(TempoMapFound, OnsetsWithoutAGridStillMakeAMap) {
  // Notes at random moments, all at one moment, and a few a year into the log: a map of
  // beats a musician counts, its ticks within 1 ms of their moments.
  std::mt19937 random(3);
  std::vector<std::uint64_t> scattered(2000);
  for (auto& s : scattered) s = random() % (120 * 44100);
  const std::vector<std::uint64_t> together(50, 44100);
  std::vector<std::uint64_t> late = scattered;
  late.insert(late.end(), {std::uint64_t{1} << 45, (std::uint64_t{1} << 45) + 735});
  const struct {
    const char* name;
    const std::vector<std::uint64_t>& onsets;
  } kCases[] = {{"scattered", scattered}, {"together", together}, {"a year on", late}};
  for (const auto& c : kCases) {
    const TempoMap map = FindTempoMap({c.onsets, kSamplesPerFrame, 120 * 44100, std::nullopt});
    ASSERT_FALSE(map.segments.empty()) << c.name;
    EXPECT_EQ(map.segments.front().start_tick, 0u) << c.name;
    for (std::size_t i = 1; i < map.segments.size(); ++i)
      EXPECT_EQ((map.segments[i].start_tick - map.first_beat_tick) % kTicksPerQuarter, 0u) << c.name;
    for (const TempoSegment& s : map.segments) EXPECT_LE(s.us_per_quarter, 960000u) << c.name;
    const TempoSegment& main = map.segments.back();
    EXPECT_GE(60e6 / main.us_per_quarter, 69.0) << c.name;
    EXPECT_LE(60e6 / main.us_per_quarter, 181.0) << c.name;
    std::vector<std::uint64_t> in_time;
    for (const std::uint64_t s : c.onsets)
      if (s < 120 * 44100) in_time.push_back(s);
    ExpectTicksHoldTime(map, in_time, c.name);
  }
}

TEST(TempoMapFound, TooFewOnsetsKeepTheFramesMap) {
  const std::vector<std::uint64_t> none;
  const std::vector<std::uint64_t> three = {0, 7 * 735, 14 * 735};
  for (const auto* onsets : {&none, &three}) {
    const TempoMap map = FindTempoMap({*onsets, kSamplesPerFrame, 44100, std::nullopt});
    ASSERT_EQ(map.segments.size(), 1u);
    EXPECT_EQ(map.segments[0].us_per_quarter, kFramesTempo);
  }
}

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
  real.frame = FrameSamplesOf(loaded->info);
  real.end = timeline.end_sample;
  real.loop = loaded->info.loop_sample;
  auto converted = ConvertLog({bytes, name}, MidiTarget::Memory(), {.faithful = FaithfulOptions{}}, status);
  EXPECT_TRUE(converted);
  const auto midi = testing::ReadMidi(converted->midi);
  // The file's ticks back in samples, through the map it was written on.
  const TempoMap map = FindTempoMap({real.onsets, real.frame, real.end, real.loop});
  for (const auto& track : midi.tracks)
    for (const auto& e : track)
      if ((e.status & 0xF0) == 0x90 && e.data2 > 0) real.note_ons.push_back(static_cast<std::uint64_t>(std::llround(map.SampleOf(e.tick))));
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
  std::vector<double> found_shares, margins, file_shares;
  for (const char* name : kRealLogs) {
    const RealLog real = ReadRealLog(name);
    const TempoMap map = FindTempoMap({real.onsets, real.frame, real.end, real.loop});
    const double found = OnSixteenths(map, real.onsets, real.frame);
    const double off = OnSixteenths(Detuned(map, 1.07), real.onsets, real.frame);
    const double frames = OnSixteenths(FramesTempoMap(), real.onsets, real.frame);
    std::cout << name << ": " << real.onsets.size() << " onsets; tempos";
    for (const auto& s : map.segments) std::cout << ' ' << 60e6 / s.us_per_quarter << " bpm from tick " << s.start_tick;
    const TimeSignature metre = map.TimeSignatures().back();
    std::cout << "; " << metre.numerator << '/' << (1 << metre.denominator_power) << ", bar 1 at tick " << map.bar_one_tick;
    if (real.loop) std::cout << ", the loop at tick " << map.TickOf(*real.loop);
    std::cout << "\n  on 16ths: " << 100 * found << "%, a beat 7% off " << 100 * off << "%, the frames map "
              << 100 * frames << "%; the file's " << real.note_ons.size() << " note-ons "
              << 100 * OnSixteenths(map, real.note_ons, real.frame) << "% (frames map "
              << 100 * OnSixteenths(FramesTempoMap(), real.note_ons, real.frame) << "%)\n";
    found_shares.push_back(found);
    margins.push_back(found - off);
    // The file's note-ons, on every log well above what a beat 7% off catches.
    const double file = OnSixteenths(map, real.note_ons, real.frame);
    file_shares.push_back(file);
    EXPECT_GE(file - OnSixteenths(Detuned(map, 1.07), real.note_ons, real.frame), 0.10) << name;
  }
  // Six logs: the median is the mean of the middle two.
  std::sort(found_shares.begin(), found_shares.end());
  std::sort(margins.begin(), margins.end());
  EXPECT_GE((found_shares[2] + found_shares[3]) / 2, 0.85);
  EXPECT_GE((margins[2] + margins[3]) / 2, 0.25);
  std::sort(file_shares.begin(), file_shares.end());
  EXPECT_GE((file_shares[2] + file_shares[3]) / 2, 0.90);
}

}  // namespace
}  // namespace korvane::faithful
