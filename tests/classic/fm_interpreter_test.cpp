// InterpretWrite: which register writes make which events, and how delta times are shared.
#include "classic/fm_interpreter.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace korvane {
namespace {

using testing::Bytes;

// One register write in the form InterpretWrite takes it. `port_base` is 0 for port 0 and 4 for
// port 1, and shifts the slot a register addresses: 0xB6 means slot 2 with base 0 and slot 6 with
// base 4. The rows below are brace-initialised, so the order of these members matters.
struct Write {
  std::uint8_t reg, data, port_base;
};

// One row of the table: the writes go in order into a fresh model, and `events` is the whole track
// they must leave, each event being its delta time followed by the MIDI message. The low four bits
// of a status byte are the slot, except for the hi-hat, which goes out on channel nibble 9 (0x99).
struct Case {
  const char* name;
  std::uint64_t pending_delta;  // frames counted before the writes
  std::vector<Write> writes;
  Bytes events;
  // 0 where the writes sent an event, because the first event takes the whole count. Where nothing
  // is sent the count must survive: the row of ignored registers starts at 9 and ends at 9.
  std::uint64_t pending_after;
};

// Each case starts from the FM state of a fresh program run.
const Case kCases[] = {
    {"small log: silent FreqLow, key-on turns off note 0, key-off",
     0,
     {{0xA4, 0x22, 0}, {0xA0, 0x69, 0}, {0x28, 0xF0, 0}, {0x28, 0x00, 0}},
     {0x00, 0x90, 0x00, 0x00, 0x00, 0x90, 0x3B, 0x7F, 0x00, 0x90, 0x3B, 0x00},
     0},
    {"stereo of slot 6 with the DAC on strikes the hi-hat",
     5,
     {{0x2B, 0x80, 0}, {0xB6, 0xC0, 4}},
     {0x05, 0xB6, 0x0A, 0x3F, 0x00, 0xB9, 0x0A, 0x3F, 0x00, 0x99, 0x2A, 0x00, 0x00, 0x99, 0x2A, 0x7F},
     0},
    {"stereo of slot 6 with the DAC off", 5, {{0xB6, 0xC0, 4}}, {0x05, 0xB6, 0x0A, 0x3F}, 0},
    {"DAC enable through port 1 counts too",
     0,
     {{0x2B, 0x80, 4}, {0xB6, 0x80, 4}},
     {0x00, 0xB6, 0x0A, 0x1F, 0x00, 0xB9, 0x0A, 0x1F, 0x00, 0x99, 0x2A, 0x00, 0x00, 0x99, 0x2A, 0x7F},
     0},
    {"DAC bit 7 clear disables it again", 0, {{0x2B, 0x80, 0}, {0x2B, 0x7F, 0}, {0xB6, 0x00, 4}}, {0x00, 0xB6, 0x0A, 0x3F}, 0},
    {"slot 4 never strikes the hi-hat", 0, {{0x2B, 0x80, 0}, {0xB4, 0x40, 4}}, {0x00, 0xB4, 0x0A, 0x5F}, 0},
    {"port 0's 0xB6 is slot 2: no hi-hat", 0, {{0x2B, 0x80, 0}, {0xB6, 0x40, 0}}, {0x00, 0xB2, 0x0A, 0x5F}, 0},
    {"pan values from the two output bits",
     0,
     {{0xB4, 0x87, 0}, {0xB4, 0x47, 0}, {0xB4, 0xFF, 0}, {0xB4, 0x3F, 0}},
     {0x00, 0xB0, 0x0A, 31, 0x00, 0xB0, 0x0A, 95, 0x00, 0xB0, 0x0A, 63, 0x00, 0xB0, 0x0A, 63},
     0},
    {"algorithm write is a program change to 0, whatever the value",
     300,
     {{0xB2, 0xFF, 0}, {0xB1, 0x3A, 4}},
     {0x82, 0x2C, 0xC2, 0x00, 0x00, 0xC5, 0x00},
     0},
    {"key-off on a silent slot still sends a note off", 7, {{0x28, 0x01, 0}}, {0x07, 0x91, 0x00, 0x00}, 0},
    {"three operators on is a key-off", 0, {{0x28, 0xE1, 0}}, {0x00, 0x91, 0x00, 0x00}, 0},
    {"slot 3, reachable only through 0x28", 2, {{0x28, 0xF3, 0}}, {0x02, 0x93, 0x00, 0x00, 0x00, 0x93, 0x00, 0x7F}, 0},
    {"slot 7 likewise", 0, {{0x28, 0xF7, 0}}, {0x00, 0x97, 0x00, 0x00, 0x00, 0x97, 0x00, 0x7F}, 0},
    {"key-on again on a sounding slot strikes again",
     0,
     {{0xA4, 0x22, 0}, {0xA0, 0x69, 0}, {0x28, 0xF0, 0}, {0x28, 0xF0, 0}},
     {0x00, 0x90, 0x00, 0x00, 0x00, 0x90, 0x3B, 0x7F, 0x00, 0x90, 0x3B, 0x00, 0x00, 0x90, 0x3B, 0x7F},
     0},
    {"FreqLow moving a sounding note to another semitone re-strikes it",
     0,
     {{0xA4, 0x22, 0}, {0xA0, 0x69, 0}, {0x28, 0xF0, 0}, {0xA0, 0x84, 0}},
     {0x00, 0x90, 0x00, 0x00, 0x00, 0x90, 0x3B, 0x7F, 0x00, 0x90, 0x3B, 0x00, 0x00, 0x90, 0x3C, 0x7F},
     0},
    {"FreqHigh on a sounding slot sends nothing until the next FreqLow",
     0,
     {{0xA4, 0x22, 0}, {0xA0, 0x69, 0}, {0x28, 0xF0, 0}, {0xA4, 0x2A, 0}},
     {0x00, 0x90, 0x00, 0x00, 0x00, 0x90, 0x3B, 0x7F},
     0},
    {"port 1 frequency registers address slots 4-6",
     0,
     {{0xA6, 0x22, 4}, {0xA2, 0x84, 4}, {0x28, 0xF6, 0}},
     {0x00, 0x96, 0x00, 0x00, 0x00, 0x96, 0x3C, 0x7F},
     0},
    {"ignored registers change nothing and keep the frames",
     9,
     {{0x00, 0xFF, 0}, {0x22, 0x0F, 0}, {0x2A, 0x80, 0}, {0xA3, 0x22, 0}, {0xA7, 0x22, 0}, {0xA8, 0x22, 0},
      {0xAC, 0x22, 0}, {0xB3, 0xC0, 0}, {0xB7, 0xC0, 4}, {0xB8, 0xC0, 0}, {0x30, 0x71, 0}, {0xFF, 0xFF, 4}},
     {},
     9},
};

// Compares whole tracks, so a surplus event fails as surely as a missing one. The row that starts
// with 300 frames shows how they are shared: the first program change carries 300 as a
// variable-length number, 0x82 0x2C (2 x 128 + 44), and the second carries 0.
TEST(InterpretWrite, EventsOfWriteSequences) {
  for (const Case& c : kCases) {
    basKorvane module;
    module.PendingDelta = c.pending_delta;
    for (const Write& w : c.writes) InterpretWrite(module, w.reg, w.data, w.port_base);
    EXPECT_EQ(testing::AsBytes(module.TrackData.bytes()), c.events) << c.name;
    EXPECT_EQ(module.PendingDelta, c.pending_after) << c.name;
  }
}

// A FreqLow write that leaves the note where it is must neither strike again nor use up the
// frames. FreqHigh 0x22 is block 4 with upper F-number bits 2, so 0x84 gives 2 x 256 + 132 = 644,
// which is note 60.
TEST(InterpretWrite, SameSemitoneKeepsCountingFrames) {
  basKorvane module;
  for (Write w : {Write{0xA4, 0x22, 0}, Write{0xA0, 0x84, 0}, Write{0x28, 0xF0, 0}}) {
    InterpretWrite(module, w.reg, w.data, w.port_base);
  }
  // Set after the key-on, whose two events of four bytes make up the 8 bytes expected below, so
  // these frames are still pending when the next FreqLow arrives.
  module.PendingDelta = 4;
  InterpretWrite(module, 0xA0, 0x85, 0);  // F-number 645 is still note 60
  EXPECT_EQ(module.TrackData.size(), 8u);
  EXPECT_EQ(module.PendingDelta, 4u);
  // The key-off is the first event since the count was set, so the 4 frames must turn up in its
  // delta time.
  InterpretWrite(module, 0x28, 0x00, 0);
  const Bytes bytes = testing::AsBytes(module.TrackData.bytes());
  EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), (Bytes{0x04, 0x90, 0x3C, 0x00}));
}

// On a slot that is not keyed on, a frequency write goes no further than the stored registers:
// Note stays 0 and the track stays empty. The key-on is what turns the registers into a note, here
// again F-number 644 in block 4.
TEST(InterpretWrite, SilentSlotStoresFreqLowForTheNextKeyOn) {
  basKorvane module;
  InterpretWrite(module, 0xA5, 0x22, 0);
  InterpretWrite(module, 0xA1, 0x84, 0);
  EXPECT_TRUE(module.TrackData.bytes().empty());
  EXPECT_EQ(module.Channels[1].Note, 0);
  EXPECT_EQ(module.Channels[1].Freq.FreqLow, 0x84);
  InterpretWrite(module, 0x28, 0xF1, 0);
  EXPECT_EQ(module.Channels[1].Note, 60);
  EXPECT_TRUE(module.Channels[1].NoteOn);
}

TEST(InterpretWrite, TracksCurrentChannelAndFlags) {
  basKorvane module;
  // Register 0xB5 is slot 1 of its port, and port base 4 makes it 5.
  InterpretWrite(module, 0xB5, 0xC0, 4);
  EXPECT_EQ(module.CurChannel, 5);
  InterpretWrite(module, 0x2B, 0x80, 0);  // leaves the current channel alone
  EXPECT_EQ(module.CurChannel, 5);
  EXPECT_TRUE(module.DACEnabled);
  InterpretWrite(module, 0x28, 0xF2, 0);
  EXPECT_EQ(module.CurChannel, 2);
  EXPECT_TRUE(module.KeyOnFlag);
  // The slot is in the low three bits, so 0xF selects 7, its bit 3 having no say. The upper half
  // 0xE lacks one of the four operators, which makes this a key-off.
  InterpretWrite(module, 0x28, 0xEF, 0);
  EXPECT_EQ(module.CurChannel, 7);
  EXPECT_FALSE(module.KeyOnFlag);
}

TEST(InterpretWrite, NoInputBreaksTheModel) {
  // Every register, data value and port: slots stay in 0-7 and notes within 0-116.
  basKorvane module;
  // One model takes all these writes in a row, so each is tried on whatever state the earlier ones
  // left. The data step of 5 gives 52 values, both 0 and 255 among them.
  for (int port : {0, 4}) {
    for (int reg = 0; reg < 256; ++reg) {
      for (int data = 0; data < 256; data += 5) {
        InterpretWrite(module, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(data),
                       static_cast<std::uint8_t>(port));
        ASSERT_LT(module.CurChannel, 8);
      }
    }
  }
  // 116 is the highest note there is: block 7 x 12 + offset 32.
  for (const FMChannel& channel : module.Channels) EXPECT_LE(channel.Note, 116);
}

}  // namespace
}  // namespace korvane
