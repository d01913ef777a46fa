// The format-1 writer: delta times, event sizes, the chunks around them.
#include <gtest/gtest.h>

#include "faithful/smf_writer.h"

namespace korvane::faithful {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(const SmfTrack& track) { return Bytes(track.bytes().begin(), track.bytes().end()); }

TEST(SmfTrack, DeltaTimesAsVariableLengthQuantities) {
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
    SmfTrack track;
    track.Channel(c.tick, 0x90, 60, 100);
    Bytes expected = c.delta;
    expected.insert(expected.end(), {0x90, 60, 100});
    EXPECT_EQ(BytesOf(track), expected) << c.tick;
  }
}

TEST(SmfTrack, DeltaBeyondFourBytesGoesThroughEmptyTexts) {
  SmfTrack track;
  track.End(0x0FFFFFFFull + 5);
  EXPECT_EQ(BytesOf(track), (Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00, 0x05, 0xFF, 0x2F, 0x00}));
}

TEST(SmfTrack, EventSizesAndOrder) {
  SmfTrack track;
  track.Channel(10, 0xC3, 80);        // program change: one data byte
  track.Channel(10, 0xE3, 0x00, 0x40);
  track.Channel(5, 0x83, 60, 64);     // an earlier tick is taken as the last one
  track.Meta(30, kMetaMarker, "loopStart");
  EXPECT_EQ(BytesOf(track), (Bytes{10, 0xC3, 80, 0, 0xE3, 0x00, 0x40, 0, 0x83, 60, 64, 20, 0xFF, 0x06, 9, 'l', 'o', 'o',
                                  'p', 'S', 't', 'a', 'r', 't'}));
  EXPECT_EQ(track.events(), 4u);
  EXPECT_EQ(track.last_tick(), 30u);
}

TEST(BuildSmfFile, HeaderThenTracks) {
  SmfTrack first, second;
  first.End(0);
  second.Channel(0, 0x90, 1, 2);
  second.End(3);
  EXPECT_EQ(BuildSmfFile(480, {first, second}),
            (Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0,  // format 1, 2 tracks, 480
                   'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0,
                   'M', 'T', 'r', 'k', 0, 0, 0, 8, 0, 0x90, 1, 2, 3, 0xFF, 0x2F, 0}));
}

}  // namespace
}  // namespace korvane::faithful
