// TrackWriter: variable-length deltas, the byte layout of each event under each rule, spilling.
#include "midi/track_writer.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace korvane {
namespace {

using testing::Bytes;

// A value is cut into 7-bit groups, highest first, and each byte but the last has its top bit set.
// 200 is 1 * 128 + 72, so it becomes 0x81 0x48. The cases sit on both sides of each change in
// length (127/128, 16383/16384, 2097151/2097152) and end at 0x0FFFFFFF, the 28 bits that four
// bytes can carry.
TEST(PutVariableLength, Examples) {
  struct Case {
    std::uint32_t value;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},
      {5, {0x05}},
      {127, {0x7F}},
      {128, {0x81, 0x00}},
      {200, {0x81, 0x48}},
      {300, {0x82, 0x2C}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x81, 0x80, 0x00}},
      {2097151, {0xFF, 0xFF, 0x7F}},
      {2097152, {0x81, 0x80, 0x80, 0x00}},
      {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    std::uint8_t out[kLongestVariableLength];
    // The returned pointer is one past the last byte written, so the unused rest of `out`, which
    // is never initialized, stays out of the comparison.
    std::uint8_t* end = PutVariableLength(out, c.value);
    EXPECT_EQ(Bytes(out + 0, end), c.bytes) << "value " << c.value;
  }
}

// Without an argument the writer drops data2 for program changes alone. 0xCF and 0xD0 test the
// upper edge of that range: 0xD0 keeps a second byte here, unlike under kStandardEvents.
TEST(TrackWriter, AppendEventLayout) {
  struct Case {
    std::uint64_t delta;
    std::uint8_t status, data1, data2;
    Bytes bytes;
    const char* why;
  } cases[] = {
      {128, 0x90, 0x3C, 0x00, {0x81, 0x00, 0x90, 0x3C, 0x00}, "key-off after 128 frames"},
      {300, 0xC2, 0x00, 0x55, {0x82, 0x2C, 0xC2, 0x00}, "program change has one data byte"},
      {0, 0xCF, 0x00, 0x00, {0x00, 0xCF, 0x00}, "last program-change status"},
      {0, 0xB9, 0x0A, 0x3F, {0x00, 0xB9, 0x0A, 0x3F}, "controller keeps both data bytes"},
      {0, 0xD0, 0x01, 0x02, {0x00, 0xD0, 0x01, 0x02}, "only 0xC0-0xCF drop the second byte"},
  };
  for (const Case& c : cases) {
    TrackWriter track;
    track.AppendEvent(c.delta, c.status, c.data1, c.data2);
    EXPECT_EQ(testing::AsBytes(track.bytes()), c.bytes) << c.why;
  }
}

// Data bytes are masked, not clamped: 0xBC becomes 0x3C, where clamping would give 0x7F. Left as
// it was, 0xBC would be read as a controller status.
TEST(TrackWriter, StandardRuleLayout) {
  struct Case {
    std::uint8_t status, data1, data2;
    Bytes bytes;
    const char* why;
  } cases[] = {
      {0xC3, 80, 0x55, {0x00, 0xC3, 80}, "program change has one data byte"},
      {0xD5, 0x40, 0x55, {0x00, 0xD5, 0x40}, "so has channel pressure"},
      {0xE3, 0x00, 0x40, {0x00, 0xE3, 0x00, 0x40}, "pitch bend has two"},
      {0x90, 0xBC, 0xFF, {0x00, 0x90, 0x3C, 0x7F}, "data bytes keep 7 bits, never a status"},
  };
  for (const Case& c : cases) {
    TrackWriter track(kStandardEvents);
    track.AppendEvent(0, c.status, c.data1, c.data2);
    EXPECT_EQ(testing::AsBytes(track.bytes()), c.bytes) << c.why;
  }
}

// The ...At methods take a time from the start of the track and write its distance from the last
// tick. A new track starts at tick 0, so in the table the delta equals the tick itself.
TEST(TrackWriter, AbsoluteTicks) {
  struct Case {
    std::uint64_t tick;
    Bytes delta;
  };
  // From the Standard MIDI File's table of variable-length quantities.
  const Case cases[] = {
      {0, {0x00}}, {0x7F, {0x7F}}, {0x80, {0x81, 0x00}}, {0x2000, {0xC0, 0x00}},
      {0x3FFF, {0xFF, 0x7F}}, {0x4000, {0x81, 0x80, 0x00}}, {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    TrackWriter track(kStandardEvents);
    track.AppendEventAt(c.tick, 0x90, 60, 100);
    Bytes expected = c.delta;
    expected.insert(expected.end(), {0x90, 60, 100});
    EXPECT_EQ(testing::AsBytes(track.bytes()), expected) << c.tick;
  }

  TrackWriter track(kStandardEvents);
  track.AppendEventAt(10, 0xC3, 80);
  // Tick 5 lies before the last tick, 10, so the delta is 0 and the last tick stays 10. That is
  // why the marker at 30 below gets a delta of 20.
  track.AppendEventAt(5, 0x83, 60, 64);  // an earlier tick is taken as the last one
  track.AppendMetaAt(30, 0x06, "loopStart");
  // The last tick is 30, which leaves a delta of 0x0FFFFFFF + 5: one filler event takes the
  // largest delta, and the end of track takes the remaining 5.
  track.AppendEndOfTrackAt(0x0FFFFFFFull + 35);
  EXPECT_EQ(testing::AsBytes(track.bytes()),
            (Bytes{10, 0xC3, 80, 0, 0x83, 60, 64, 20, 0xFF, 0x06, 9, 'l', 'o', 'o', 'p', 'S', 't', 'a', 'r', 't',
                   0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00,  // largest delta, empty text
                   0x05, 0xFF, 0x2F, 0x00}));
  EXPECT_EQ(track.events(), 2u);
  // The two counted here are the marker and the end of track.
  EXPECT_EQ(track.meta_events(), 2u);  // the empty text that carries time is not counted
}

// The length field has to give the length after the cut, or a reader would take the bytes that
// follow as text.
TEST(TrackWriter, LongMetaTextIsCut) {
  TrackWriter track(kStandardEvents);
  track.AppendMetaAt(0, 0x01, std::string(kMaxMetaText + 10, 'x'));
  // 4096 is 0x20 0x00 in 7-bit groups: 0xA0 0x00.
  ASSERT_EQ(track.size(), 1u + 2u + 2u + kMaxMetaText);
  EXPECT_EQ(testing::AsBytes(track.bytes().subspan(0, 5)), (Bytes{0x00, 0xFF, 0x01, 0xA0, 0x00}));
}

TEST(TrackWriter, NoteOffAndOnOfOneKeyOn) {
  TrackWriter track;
  track.AppendEvent(3, 0x91, 48, 0);
  track.AppendEvent(0, 0x91, 50, 127);
  EXPECT_EQ(testing::AsBytes(track.bytes()), (Bytes{0x03, 0x91, 0x30, 0x00, 0x00, 0x91, 0x32, 0x7F}));
}

// Twice the largest delta plus 5 needs two fillers, so the splitting has to repeat until the rest
// fits in four bytes.
TEST(TrackWriter, DeltaBeyondFourBytesIsCarriedByEmptyTextEvents) {
  TrackWriter track;
  track.AppendEvent(std::uint64_t{0x0FFFFFFF} * 2 + 5, 0x90, 0x3C, 0x00);
  EXPECT_EQ(testing::AsBytes(track.bytes()), (Bytes{
                               0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00,  // largest delta, empty text
                               0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00,  // once more
                               0x05, 0x90, 0x3C, 0x00,                    // the rest, on the event
                           }));
}

TEST(TrackWriter, LargestDeltaNeedsNoFiller) {
  TrackWriter track;
  track.AppendEvent(0x0FFFFFFF, 0xC0, 0x00, 0x00);
  EXPECT_EQ(testing::AsBytes(track.bytes()), (Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0xC0, 0x00}));
}

TEST(TrackWriter, EndOfTrackAndClear) {
  TrackWriter track;
  track.AppendEndOfTrack();
  EXPECT_EQ(testing::AsBytes(track.bytes()), (Bytes{0x00, 0xFF, 0x2F, 0x00}));
  track.Clear();
  EXPECT_EQ(track.size(), 0u);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// Keeps what it is given, or refuses from its `fail_at`-th write on.
class RecordingSink : public TrackSink {
 public:
  explicit RecordingSink(int fail_at = -1) : fail_at_(fail_at) {}
  Result<void> Write(std::span<const std::uint8_t> bytes) override {
    // The count is compared before it is raised, so writes are numbered from 0 and a refused one
    // is counted too. The default of -1 matches no write.
    if (writes++ == fail_at_) return Error{"", "the disk is full"};
    kept.insert(kept.end(), bytes.begin(), bytes.end());
    return {};
  }
  testing::Bytes kept;
  int writes = 0;

 private:
  int fail_at_;
};

// The delta is the loop index, so up to a count of 128 each delta fits one byte and each event
// takes exactly 4 bytes. The sizes expected below rest on this.
void AppendNotes(TrackWriter& track, int count) {
  for (int i = 0; i < count; ++i) track.AppendEvent(static_cast<std::uint64_t>(i), 0x90, 60, 127);
}

TEST(TrackWriter, SpilledTrackIsTheWholeTrackInPieces) {
  TrackWriter whole;
  AppendNotes(whole, 100);
  whole.AppendEndOfTrack();

  TrackWriter spilled;
  RecordingSink sink;
  spilled.SpillTo(sink, 64);
  AppendNotes(spilled, 100);
  spilled.AppendEndOfTrack();
  EXPECT_LE(spilled.bytes().size(), 64u + 8u);  // never more than a spill and one event held
  // Flush hands over the tail that never reached the spill size; without it the sink would lack
  // the end of the track.
  ASSERT_TRUE(spilled.Flush("out.mid"));
  EXPECT_EQ(sink.kept, testing::AsBytes(whole.bytes()));
  // size() counts the bytes already spilled as well, while bytes() shows just those still held.
  EXPECT_EQ(spilled.size(), whole.size());
  EXPECT_EQ(spilled.events(), 100u);
  EXPECT_GT(sink.writes, 5);
}

TEST(TrackWriter, SinkFailureIsKeptAndLaterBytesDropped) {
  TrackWriter track;
  // The second write is the one refused. The 50 notes make 200 bytes, enough for many more spills
  // of 16, so the count of two shows that the writer stopped trying.
  RecordingSink sink(/*fail_at=*/1);
  track.SpillTo(sink, 16);
  AppendNotes(track, 50);
  EXPECT_LE(track.bytes().size(), 16u + 8u);
  auto flushed = track.Flush("out.mid");
  ASSERT_FALSE(flushed);
  // The sink's error names no file; the name given to Flush is put in front of it.
  EXPECT_EQ(flushed.error().Message(), "out.mid: the disk is full");
  EXPECT_EQ(sink.writes, 1 + 1);  // one kept, one refused, none tried after
}

TEST(TrackWriter, ClearForgetsTheSink) {
  TrackWriter track;
  RecordingSink sink;
  track.SpillTo(sink, 4);
  AppendNotes(track, 3);
  track.Clear();
  AppendNotes(track, 3);
  EXPECT_EQ(testing::AsBytes(track.bytes()).size(), 12u);
  // With a limit of 4, each of the first three notes was spilled at once. The count is still 3
  // because the notes after Clear stayed in the track, all 12 bytes of them.
  EXPECT_EQ(sink.writes, 3);
}

}  // namespace
}  // namespace korvane
