// The song's onsets as the tempo analysis reads them: merged from the voices in order, gathered
// into moments a word each, found by frame across chunks also when they are in the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "faithful/song_moments.h"
#include "faithful/tempo_map.h"
#include "faithful/voice_timeline.h"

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

TEST(TimelineOnsets, EveryVoicesStrikesAndStartsInOrder) {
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
constexpr std::size_t kMoments = 3 * ChunkStore<StoredMoment>::kChunkRecords + 777;
std::uint64_t SampleOf(std::size_t i) { return 1000 * static_cast<std::uint64_t>(i) + 5; }
double WeightOf(std::size_t i) { return i % 5 == 0 ? 2 : 1; }

TEST(Moments, FoundByFrameAcrossChunksInTheFile) {
  auto spill = std::make_shared<RecordSpill>(0);  // every full chunk to the file
  Moments moments(spill, kFrame);
  for (std::size_t i = 0; i < kMoments; ++i) {
    moments.Add(SampleOf(i));
    if (i % 5 == 0) moments.Add(SampleOf(i) + 100);
  }
  ASSERT_FALSE(spill->failed()) << spill->error();
  EXPECT_GT(spill->spilled_bytes(), 0u);
  ASSERT_EQ(moments.size(), kMoments);
  EXPECT_EQ(moments.weight(), static_cast<double>(kMoments + (kMoments + 4) / 5));
  for (std::size_t i = 0; i < kMoments; i += 333) {
    const Moment m = moments[i];
    EXPECT_EQ(m.sample, SampleOf(i));
    EXPECT_EQ(m.frame, static_cast<double>(SampleOf(i)) / kFrame);
    EXPECT_EQ(m.weight, WeightOf(i));
  }
  // Ranges by frame, at and between moments, at the chunks' edges, before and past them all.
  const MomentRange all(moments);
  auto frame_of = [](std::size_t i) { return static_cast<double>(SampleOf(i)) / kFrame; };
  struct Case {
    double from, to;
    std::size_t first, last;        // Between: [first at or after from, first at or after to)
    std::size_t within_last;        // Within: to the last at or before to
  };
  constexpr std::size_t kChunk = ChunkStore<StoredMoment>::kChunkRecords;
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
  EXPECT_FALSE(spill->failed()) << spill->error();
}

TEST(Moments, AChordOfMillionsKeepsItsCountUpToTheWordsRoom) {
  Moments moments(nullptr, kFrame);
  constexpr std::uint64_t kMost = (std::uint64_t{1} << 24) - 1;
  for (std::uint64_t n = 0; n < kMost + 5; ++n) moments.Add(44100);
  moments.Add(88200);
  ASSERT_EQ(moments.size(), 2u);
  EXPECT_EQ(moments[0].weight, static_cast<double>(kMost));
  EXPECT_EQ(moments[0].sample, 44100u);
  EXPECT_EQ(moments[1].weight, 1);
  EXPECT_EQ(moments[1].sample, 88200u);
}

// A made song on a grid of 7 frames, long enough that its moments fill several chunks.
VoiceTimeline RowsOfSevenFrames(std::shared_ptr<RecordSpill> spill) {
  VoiceTimeline timeline(std::move(spill));
  constexpr std::uint64_t kRow = 7 * 735;
  constexpr std::uint64_t kRows = 60000;
  for (std::uint64_t row = 0; row < kRows; ++row) {
    timeline.voices[kFm1].push_back(At(row * kRow, true, true));
    if (row % 4 == 0) timeline.voices[kPsg1].push_back(At(row * kRow + 40, true, true));
    if (row % 4 == 2) timeline.voices[kPsg1].push_back(At(row * kRow, false));
  }
  timeline.end_sample = kRows * kRow;
  return timeline;
}

TEST(Moments, TheMapOfMomentsInTheFileIsTheMapOfThemInMemory) {
  auto spill = std::make_shared<RecordSpill>(0);
  const VoiceTimeline spilled = RowsOfSevenFrames(spill);
  const TempoMap got = FindTempoMap(spilled, 735, std::nullopt);
  ASSERT_FALSE(spill->failed()) << spill->error();
  EXPECT_GT(spill->spilled_bytes(), 3 * ChunkStore<VoiceRecord>::kChunkBytes);
  const VoiceTimeline resident = RowsOfSevenFrames(nullptr);
  const std::vector<std::uint64_t> onsets = NoteOnsets(resident);
  const TempoMap want = FindTempoMap({onsets, 735, resident.end_sample, std::nullopt});
  // A beat of four rows: 28 frames, 466,667 us.
  ASSERT_FALSE(want.segments.empty());
  EXPECT_NEAR(want.segments.back().us_per_quarter, 466667, 466667 * 0.005);
  ASSERT_EQ(got.segments.size(), want.segments.size());
  for (std::size_t i = 0; i < want.segments.size(); ++i) {
    EXPECT_EQ(got.segments[i].start_tick, want.segments[i].start_tick);
    EXPECT_EQ(got.segments[i].start_time, want.segments[i].start_time);
    EXPECT_EQ(got.segments[i].us_per_quarter, want.segments[i].us_per_quarter);
  }
  EXPECT_EQ(got.numerator, want.numerator);
  EXPECT_EQ(got.first_beat_tick, want.first_beat_tick);
  EXPECT_EQ(got.bar_one_tick, want.bar_one_tick);
}

}  // namespace
}  // namespace korvane::faithful
