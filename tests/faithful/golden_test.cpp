// One golden check: the smallest real log, converted faithfully, byte for byte with a comment per event.
#include <gtest/gtest.h>

#include "conversion/convert_log.h"
#include "test_support.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::FixturePath;
using testing::SilentStatus;

TEST(FaithfulGolden, SmallLog) {
  // The fixture: 01 A4 22, 01 A0 69, 01 28 F0, ten 00, 01 28 00. Block 4, F-number 0x269 = 617
  // is 617 x 7670453 / (144 x 2^17) = 250.75 Hz, 5926.47 cents: note 59 (B3) 26.47 cents sharp
  // all the time it sounds, a constant detune: the channel is tuned by RPN 1 to 8192 + 26.47 /
  // 100 x 8192 = 8192 + 2168.2, 10360 = 0x50 << 7 | 0x78 (26.465 cents), and the note is then
  // 0.002 cents off, under the cent a bend is sent for: no bend. Total levels are all 0: 0 dB,
  // velocity 127, expression 127 as a channel starts, so none is sent. One onset is too
  // few to tell a tempo: the frames map. Ten frames are 7350 samples, tick 200 (0x81 0x48).
  // The patch is all zeros: attack rate 0 swells in, modulators at full level (total level 0)
  // are noise, so its program is FX 4 (atmosphere), 99, in bank 1: the first patch of its
  // program, in the bank its SoundFont would hold it in (General MIDI players have no bank 1,
  // and play bank 0's).
  const Bytes expected = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6,  // header, length 6
      0x00, 0x01,                      // format 1
      0x00, 0x02,                      // two tracks: the conductor and FM 1
      0x01, 0xE0,                      // 480 ticks per quarter note
      // Track 1, the conductor: 33 bytes.
      'M', 'T', 'r', 'k', 0, 0, 0, 33,
      0x00, 0xFF, 0x03, 9, 's', 'm', 'a', 'l', 'l', '-', 'l', 'o', 'g',  // no tags: the file's name
      0x00, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80,                         // 400,000 us a quarter note
      0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,                   // 4/4
      0x81, 0x48, 0xFF, 0x2F, 0x00,                                     // the end, at the log's end
      // Track 2, FM 1: 99 bytes.
      'M', 'T', 'r', 'k', 0, 0, 0, 99,
      0x00, 0xFF, 0x03, 4, 'F', 'M', ' ', '1',                 // its name
      0x00, 0xB0, 0x65, 0x00,                                  // RPN 0 (pitch-bend range)...
      0x00, 0xB0, 0x64, 0x00,
      0x00, 0xB0, 0x06, 0x02,                                  // ...is 2 semitones
      0x00, 0xB0, 0x26, 0x00,                                  // and 0 cents
      0x00, 0xB0, 0x65, 0x00,                                  // RPN 1 (fine tuning)...
      0x00, 0xB0, 0x64, 0x01,
      0x00, 0xB0, 0x06, 0x50,                                  // ...is 10360: 0x50 << 7
      0x00, 0xB0, 0x26, 0x78,                                  // | 0x78, 26.465 cents up
      0x00, 0xB0, 0x65, 0x7F,                                  // then no RPN selected
      0x00, 0xB0, 0x64, 0x7F,
      0x00, 0xB0, 0x00, 0x01,                                  // the first patch: bank 1...
      0x00, 0xB0, 0x20, 0x00,
      0x00, 0xC0, 0x63,                                        // ...program 99...
      0x00, 0xFF, 0x04, 23, 'p', 'a', 't', 'c', 'h', ' ', '1', ' ', '(',  // ...named "patch 1 (synth effects)"
      's', 'y', 'n', 't', 'h', ' ', 'e', 'f', 'f', 'e', 'c', 't', 's', ')',
      0x00, 0x90, 0x3B, 0x7F,                                  // key-on: note 59, velocity 127
      0x81, 0x48, 0x80, 0x3B, 0x40,                            // key-off ten frames later
      0x00, 0xFF, 0x2F, 0x00,                                  // end of track
  };
  SilentStatus status;
  auto converted = ConvertLog(FixturePath("small-log.gym"), MidiTarget::Memory(), {.faithful = FaithfulOptions{}}, status);
  ASSERT_TRUE(converted) << converted.error().Message();
  EXPECT_EQ(converted->midi, expected);
  EXPECT_EQ(converted->events, 22u);
}

}  // namespace
}  // namespace korvane
