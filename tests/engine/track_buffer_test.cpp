// TrackBuffer: variable-length deltas and the byte layout of each event.
#include "midi/track_buffer.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace korvane {
namespace {

using testing::Bytes;

// Encodes deltas and events into bytes and compares them with hand-written MIDI data. The number
// coding is pinned alone first, since the deltas in front of the events take the same form. The
// later tests use a fresh buffer and read back everything appended to it.
TEST(AppendVariableLength, Examples) {
  struct Case {
    std::uint32_t value;
    // Seven bits a byte, highest group first, the top bit set on all but the last: 300 is 2 x 128
    // + 44, so 0x82 0x2C. Neighbours such as 127 and 128 sit where the length grows.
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
    Bytes out;
    AppendVariableLength(out, c.value);
    EXPECT_EQ(out, c.bytes) << "value " << c.value;
  }
}

TEST(TrackBuffer, AppendEventLayout) {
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
    TrackBuffer track;
    // The 0x55 passed with 0xC2 must not be written, or a reader would take it for the next delta.
    track.AppendEvent(c.delta, c.status, c.data1, c.data2);
    EXPECT_EQ(track.bytes(), c.bytes) << c.why;
  }
}

TEST(TrackBuffer, NoteOffAndOnOfOneKeyOn) {
  TrackBuffer track;
  track.AppendEvent(3, 0x91, 48, 0);
  // The status 0x91 is written again although it repeats: no running status.
  track.AppendEvent(0, 0x91, 50, 127);
  EXPECT_EQ(track.bytes(), (Bytes{0x03, 0x91, 0x30, 0x00, 0x00, 0x91, 0x32, 0x7F}));
}

TEST(TrackBuffer, DeltaBeyondFourBytesIsCarriedByEmptyTextEvents) {
  TrackBuffer track;
  // The deltas add up to the one asked for, 2 x 268435455 + 5, so the event keeps its time.
  track.AppendEvent(std::uint64_t{0x0FFFFFFF} * 2 + 5, 0x90, 0x3C, 0x00);
  EXPECT_EQ(track.bytes(), (Bytes{
                               0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00,  // largest delta, empty text
                               0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00,  // once more
                               0x05, 0x90, 0x3C, 0x00,                    // the rest, on the event
                           }));
}

TEST(TrackBuffer, LargestDeltaNeedsNoFiller) {
  TrackBuffer track;
  // Exactly at the limit, one step before a filler is needed.
  track.AppendEvent(0x0FFFFFFF, 0xC0, 0x00, 0x00);
  EXPECT_EQ(track.bytes(), (Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0xC0, 0x00}));
}

TEST(TrackBuffer, EndOfTrackAndClear) {
  TrackBuffer track;
  track.AppendEndOfTrack();
  EXPECT_EQ(track.bytes(), (Bytes{0x00, 0xFF, 0x2F, 0x00}));
  track.Clear();
  EXPECT_EQ(track.size(), 0u);
}

}  // namespace
}  // namespace korvane
