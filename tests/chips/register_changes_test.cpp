// What a stretch of writes leaves in the chips, applied to the registers it started from, is
// what the writes themselves leave.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "chips/register_changes.h"

namespace korvane {
namespace {

struct FmWrite {
  std::uint8_t port, reg, data;
};

// kKeyOnRegister means key on/off on port 0 alone; the same number on port 1 goes through as an
// ordinary write. The FmChanges overload below splits writes the same way, so one FmWrite drives
// both sides of a comparison alike.
void Write(Ym2612Registers& chip, const FmWrite& write) {
  if (write.port == 0 && write.reg == kKeyOnRegister) chip.KeyOnOff(write.data);
  else chip.Write(write.port, write.reg, write.data);
}
// Store takes a route, not a port and register, so the address is translated by Ym2612Registers'
// own RouteOf.
void Write(FmChanges& changes, const FmWrite& write) {
  if (write.port == 0 && write.reg == kKeyOnRegister) changes.KeyOnOff(write.data);
  else changes.Store(Ym2612Registers::RouteOf(write.port, write.reg), write.data);
}

// Everything the accessors read of every channel.
void ExpectSameFm(const Ym2612Registers& a, const Ym2612Registers& b) {
  EXPECT_EQ(a.dac_enabled(), b.dac_enabled());
  for (int channel = 0; channel < kFmChannels; ++channel) {
    SCOPED_TRACE("channel " + std::to_string(channel));
    EXPECT_EQ(a.f_number(channel), b.f_number(channel));
    EXPECT_EQ(a.block(channel), b.block(channel));
    EXPECT_EQ(a.outputs(channel), b.outputs(channel));
    EXPECT_EQ(a.keyed_operators(channel), b.keyed_operators(channel));
    EXPECT_EQ(a.patch(channel), b.patch(channel));
    for (int op = 0; op < kOperators; ++op) EXPECT_EQ(a.total_level(channel, op), b.total_level(channel, op));
  }
}

// The 0xA4 byte holds the block in bits 3 to 5 and the top three bits of the frequency number, and
// takes effect at the next 0xA0 write. 0x22 is block 4 with high bits 2, so 0x69 after it gives
// 0x269; 0x3F then 0x01 gives block 7 and 0x701.
TEST(FmChanges, ACommitTakesTheLatchAsTheStretchFoundIt) {
  struct Case {
    const char* what;
    std::vector<FmWrite> before, stretch, after;
    int f_number, block;
  };
  const Case cases[] = {
      {"latched before, committed in it", {{0, 0xA4, 0x22}}, {{0, 0xA0, 0x69}}, {}, 0x269, 4},
      {"latched and committed in it", {{0, 0xA4, 0x22}}, {{0, 0xA4, 0x3F}, {0, 0xA0, 0x01}}, {}, 0x701, 7},
      // Latched after its commit, and committed by the next stretch's low byte.
      {"latched in it, committed after", {{0, 0xA4, 0x22}}, {{0, 0xA0, 0x69}, {0, 0xA4, 0x1F}}, {{0, 0xA0, 0x02}}, 0x702, 3},
      {"another channel's latch", {{0, 0xA5, 0x22}}, {{0, 0xA0, 0x69}}, {}, 0x069, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ym2612Registers chip;
    for (const FmWrite& write : c.before) Write(chip, write);
    FmChanges changes;
    for (const FmWrite& write : c.stretch) Write(changes, write);
    changes.ApplyTo(chip);
    // With no writes in `after` this stretch is empty, and applying it must leave the channel as
    // the first one left it.
    FmChanges later;
    for (const FmWrite& write : c.after) Write(later, write);
    later.ApplyTo(chip);
    EXPECT_EQ(chip.f_number(0), c.f_number);
    EXPECT_EQ(chip.block(0), c.block);
  }
}

TEST(FmChanges, StretchesAppliedInTurnLeaveWhatTheirWritesLeave) {
  std::mt19937 random(5);
  // Yields 0 to n - 1. The generator has a fixed seed, so a failing round comes back on every run.
  const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Few registers and values, so that stretches rewrite each other's.
  const std::uint8_t regs[] = {0x28, 0x2B, 0x30, 0x42, 0x4C, 0x4E, 0x91, 0xA0, 0xA1, 0xA2, 0xA4, 0xA5, 0xA6, 0xB0, 0xB4, 0xB6};
  for (int round = 0; round < 200; ++round) {
    Ym2612Registers direct;
    Ym2612Registers joined;
    for (int stretch = pick(5) + 1; stretch > 0; --stretch) {
      FmChanges changes;
      for (int w = pick(30); w > 0; --w) {
        // The data is one of 0x00, 0x45, 0x8A and 0xCF plus 0 to 7, at most 0xD6, so it fits a
        // byte.
        const FmWrite write{static_cast<std::uint8_t>(pick(2)), regs[pick(std::size(regs))],
                            static_cast<std::uint8_t>(pick(4) * 0x45 + pick(8))};
        // A skipped write still uses up a turn of the loop, so a stretch may hold fewer writes
        // than were picked. Both sides skip it alike.
        if (write.port == 1 && write.reg < kDetuneMultipleBase) continue;
        Write(direct, write);
        Write(changes, write);
      }
      // `joined` sees a stretch as one set of changes after its last write, while `direct` took
      // the writes one by one.
      changes.ApplyTo(joined);
    }
    ExpectSameFm(direct, joined);
  }
}

TEST(PsgChanges, StretchesAppliedInTurnLeaveWhatTheirBytesLeave) {
  // A data byte before any latch byte goes to the register latched before the stretch.
  {
    Sn76489Registers chip;
    chip.Write(0xA5);  // tone 1, low bits 5
    PsgChanges changes;
    // The top bit is clear, so this is a data byte: its six bits go above the four already there,
    // 0x3F << 4 | 5 = 0x3F5.
    changes.Write(0x3F);
    changes.Write(0xD4);  // attenuation 2: 4
    changes.ApplyTo(chip);
    EXPECT_EQ(chip.tone_period(1), 0x3F5);
    EXPECT_EQ(chip.attenuation(2), 4);
    chip.Write(0x01);  // still latched: attenuation 2
    EXPECT_EQ(chip.attenuation(2), 1);
  }
  std::mt19937 random(9);
  for (int round = 0; round < 200; ++round) {
    Sn76489Registers direct;
    Sn76489Registers joined;
    for (int stretch = static_cast<int>(random() % 5) + 1; stretch > 0; --stretch) {
      PsgChanges changes;
      for (int b = static_cast<int>(random() % 12); b > 0; --b) {
        // Any byte value may come, so latch and data bytes mix, and a stretch may well start with
        // a data byte.
        const auto byte = static_cast<std::uint8_t>(random());
        direct.Write(byte);
        changes.Write(byte);
      }
      changes.ApplyTo(joined);
    }
    // Four attenuations, the noise channel's included, but periods for the tone channels alone;
    // noise has its own two settings below.
    for (int channel = 0; channel < 4; ++channel) EXPECT_EQ(direct.attenuation(channel), joined.attenuation(channel));
    for (int channel = 0; channel < kPsgTones; ++channel) EXPECT_EQ(direct.tone_period(channel), joined.tone_period(channel));
    EXPECT_EQ(direct.noise_white(), joined.noise_white());
    EXPECT_EQ(direct.noise_rate(), joined.noise_rate());
    // The latch too: the next data byte lands alike.
    direct.Write(0x2A);
    joined.Write(0x2A);
    for (int channel = 0; channel < 4; ++channel) EXPECT_EQ(direct.attenuation(channel), joined.attenuation(channel));
    for (int channel = 0; channel < kPsgTones; ++channel) EXPECT_EQ(direct.tone_period(channel), joined.tone_period(channel));
  }
}

}  // namespace
}  // namespace korvane
