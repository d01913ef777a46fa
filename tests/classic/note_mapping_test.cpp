// FreqToNote: the 33 semitone ranges, the block, and the record it updates.
#include "classic/note_mapping.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Fills in the two raw register bytes alone; Block, FNumber and PrevFNumber keep their initial
// values until FreqToNote works them out.
ChannelFreq Registers(std::uint8_t high, std::uint8_t low) {
  ChannelFreq freq;
  freq.FreqHigh = high;
  freq.FreqLow = low;
  return freq;
}

// Packs a pair as the registers hold it: block 4 and F-number 644 become 0x22 and 0x84. The
// F-number must not pass 2047, or its upper bits would run into those of the block.
ChannelFreq BlockAndFNumber(int block, int fnumber) {
  return Registers(static_cast<std::uint8_t>(block << 3 | fnumber >> 8), static_cast<std::uint8_t>(fnumber & 0xFF));
}

// Checks each F-number against a formula instead of a second copy of a table. Range 1 ends at 425
// + 1 + 3 = 429 and range 2 at 425 + 2 + 9 = 436, so range k is 3k + 1 numbers wide.
TEST(FreqToNote, EveryFNumberFallsInTheRangeOfItsOffset) {
  // Range k ends at 425 + k + 3k(k+1)/2 for k up to 31; range 32 runs to 2047.
  auto offset_of = [](int fnumber) {
    for (int k = 0; k < 32; ++k) {
      if (fnumber <= 425 + k + 3 * k * (k + 1) / 2) return k;
    }
    return 32;
  };
  for (int fnumber = 0; fnumber <= 2047; ++fnumber) {
    for (int block : {0, 3, 7}) {
      ChannelFreq freq = BlockAndFNumber(block, fnumber);
      EXPECT_EQ(FreqToNote(freq), block * 12 + offset_of(fnumber)) << "block " << block << ", F-number " << fnumber;
    }
  }
}

TEST(FreqToNote, Examples) {
  struct Case {
    std::uint8_t high, low;
    int note, block, fnumber;
    const char* why;
  } cases[] = {
      {0x00, 0x00, 0, 0, 0, "all zero"},
      {0x01, 0xA9, 0, 0, 425, "top of offset 0"},
      {0x01, 0xAA, 1, 0, 426, "bottom of offset 1"},
      {0x01, 0xAD, 1, 0, 429, "top of offset 1"},
      {0x01, 0xAE, 2, 0, 430, "bottom of offset 2"},
      {0x07, 0x98, 31, 0, 1944, "top of offset 31"},
      {0x07, 0x99, 32, 0, 1945, "bottom of offset 32"},
      {0x07, 0xFF, 32, 0, 2047, "largest F-number, block 0"},
      {0x3F, 0xFF, 116, 7, 2047, "largest result"},
      {0xFF, 0xFF, 116, 7, 2047, "bits 7-6 of FreqHigh ignored"},
      {0x38, 0x00, 84, 7, 0, "block 7, F-number 0"},
      {0xC0, 0x00, 0, 0, 0, "bits 7-6 alone"},
      {0x22, 0x69, 59, 4, 617, "the small log's note"},
      {0x22, 0x84, 60, 4, 644, "middle C"},
      {0x24, 0x3B, 69, 4, 1083, "A 440 Hz"},
      {0x1D, 0x08, 60, 3, 1288, "middle C one block lower"},
  };
  for (const Case& c : cases) {
    // Not const, because FreqToNote writes the decoded block and F-number back into the record,
    // and both are checked.
    ChannelFreq freq = Registers(c.high, c.low);
    EXPECT_EQ(FreqToNote(freq), c.note) << c.why;
    EXPECT_EQ(freq.Block, c.block) << c.why;
    EXPECT_EQ(freq.FNumber, c.fnumber) << c.why;
  }
}

// Each call moves FNumber to PrevFNumber before storing the new one, so 617 becomes the previous
// value once 0x23 0x00 (3 x 256 = 768) is decoded.
TEST(FreqToNote, KeepsThePreviousFNumber) {
  ChannelFreq freq = Registers(0x22, 0x69);
  EXPECT_EQ(FreqToNote(freq), 59);
  EXPECT_EQ(freq.PrevFNumber, 0);  // never used before

  freq.FreqHigh = 0x23;
  freq.FreqLow = 0x00;
  EXPECT_EQ(FreqToNote(freq), 63);
  EXPECT_EQ(freq.PrevFNumber, 617);
  EXPECT_EQ(freq.FNumber, 768);

  // The move happens even when the registers have not changed, which leaves 768 in both fields.
  EXPECT_EQ(FreqToNote(freq), 63);  // unchanged registers, same note
  EXPECT_EQ(freq.PrevFNumber, freq.FNumber);
}

}  // namespace
}  // namespace korvane
