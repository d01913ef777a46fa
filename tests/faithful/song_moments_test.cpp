// The song's onsets as the tempo analysis reads them: from every voice and the DAC, gathered
// into moments a word each, found by frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "faithful/song_moments.h"
#include "faithful/tempo_map.h"
#include "faithful/voice_timeline.h"
#include "timeline_song.h"

namespace korvane::faithful {
namespace {

constexpr double kFrame = 735;

VoiceRecord At(std::uint64_t sample, bool sounding, bool strike = false) {
  VoiceRecord record;
  record.sample = sample;
  record.sounding = sounding;
  record.strike = strike;
  return record;
}

TEST(NoteOnsets, EveryVoicesStrikesAndStartsInOrder) {
  VoiceTimeline timeline;
  // FM 1: a start from silence, a change that is no strike, a strike, silence, a start.
  for (const VoiceRecord& r : {At(10, true), At(20, true), At(30, true, true), At(40, false), At(50, true)})
    timeline.voices[kFm1].push_back(r);
  // PSG 1 starts with a strike; the noise strikes twice while sounding, at FM 1's moment too.
  for (const VoiceRecord& r : {At(15, true, true), At(60, false)}) timeline.voices[kPsg1].push_back(r);
  for (const VoiceRecord& r : {At(30, true, true), At(45, true, true)}) timeline.voices[kNoise].push_back(r);
  timeline.dac.push_back({.start = 12, .end = 20});
  timeline.dac.push_back({.start = 70, .end = 80});
  const std::vector<std::uint64_t> want = {10, 12, 15, 30, 30, 45, 50, 70};
  EXPECT_EQ(NoteOnsets(timeline), want);
  EXPECT_TRUE(NoteOnsets(VoiceTimeline{}).empty());
}

// The moments made below: every 1,000 samples a note, and every fifth a second one 100 samples
// (0.14 frame) later, the same moment.
constexpr std::size_t kMoments = 13065;
std::uint64_t SampleOf(std::size_t i) { return 1000 * static_cast<std::uint64_t>(i) + 5; }
double WeightOf(std::size_t i) { return i % 5 == 0 ? 2 : 1; }

TEST(Moments, FoundByFrame) {
  Moments moments(kFrame);
  for (std::size_t i = 0; i < kMoments; ++i) {
    moments.Add(SampleOf(i));
    if (i % 5 == 0) moments.Add(SampleOf(i) + 100);
  }
  ASSERT_EQ(moments.size(), kMoments);
  EXPECT_EQ(moments.weight(), static_cast<double>(kMoments + (kMoments + 4) / 5));
  for (std::size_t i = 0; i < kMoments; i += 333) {
    const Moment m = moments[i];
    EXPECT_EQ(m.sample, SampleOf(i));
    EXPECT_EQ(m.frame, static_cast<double>(SampleOf(i)) / kFrame);
    EXPECT_EQ(m.weight, WeightOf(i));
  }
  // Ranges by frame, at and between moments, far apart, before and past them all.
  const MomentRange all(moments);
  auto frame_of = [](std::size_t i) { return static_cast<double>(SampleOf(i)) / kFrame; };
  struct Case {
    double from, to;
    std::size_t first, last;        // Between: [first at or after from, first at or after to)
    std::size_t within_last;        // Within: to the last at or before to
  };
  constexpr std::size_t kChunk = 4096;  // a few thousand apart
  const Case cases[] = {
      {0, frame_of(10), 0, 10, 11},
      {frame_of(kChunk - 1), frame_of(kChunk), kChunk - 1, kChunk, kChunk + 1},
      {frame_of(kChunk) - 0.5, frame_of(2 * kChunk) + 0.5, kChunk, 2 * kChunk + 1, 2 * kChunk + 1},
      {frame_of(5) + 0.1, frame_of(3 * kChunk + 700) - 0.1, 6, 3 * kChunk + 700, 3 * kChunk + 700},
      {-1, 1e12, 0, kMoments, kMoments},
      {1e12, 2e12, kMoments, kMoments, kMoments},
      {frame_of(20), frame_of(20), 20, 20, 21},
  };
  for (const Case& c : cases) {
    const MomentRange between = all.Between(c.from, c.to);
    EXPECT_EQ(between.size(), c.last - c.first) << c.from << " to " << c.to;
    if (!between.empty()) {
      EXPECT_EQ(between.front().sample, SampleOf(c.first));
      EXPECT_EQ(between.back().sample, SampleOf(c.last - 1));
    }
    const MomentRange within = all.Within(c.from, c.to);
    EXPECT_EQ(within.size(), c.within_last - c.first) << c.from << " to " << c.to;
    // A range's own ranges stay inside it.
    EXPECT_EQ(between.Between(-1, 1e12).size(), between.size());
  }
}

TEST(Moments, AChordOfMillionsKeepsItsCountUpToTheWordsRoom) {
  Moments moments(kFrame);
  constexpr std::uint64_t kMost = (std::uint64_t{1} << 24) - 1;
  for (std::uint64_t n = 0; n < kMost + 5; ++n) moments.Add(44100);
  moments.Add(88200);
  ASSERT_EQ(moments.size(), 2u);
  EXPECT_EQ(moments[0].weight, static_cast<double>(kMost));
  EXPECT_EQ(moments[0].sample, 44100u);
  EXPECT_EQ(moments[1].weight, 1);
  EXPECT_EQ(moments[1].sample, 88200u);
}

}  // namespace
}  // namespace korvane::faithful
