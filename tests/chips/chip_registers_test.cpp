// The register models: how writes land in the image and what the accessors read back.
#include <gtest/gtest.h>

#include <array>

#include "chips/sn76489_registers.h"
#include "chips/ym2612_registers.h"

namespace korvane {
namespace {

TEST(Ym2612Registers, FrequencyHighByteWaitsForTheLowByte) {
  Ym2612Registers chip;
  EXPECT_FALSE(chip.Write(0, 0xA4, 0x22).changed);  // latched only
  EXPECT_EQ(chip.block(0), 0);
  EXPECT_EQ(chip.f_number(0), 0);
  EXPECT_EQ(chip.Write(0, 0xA0, 0x69).channel, 0);
  EXPECT_EQ(chip.block(0), 4);
  EXPECT_EQ(chip.f_number(0), 0x269);
  // The same bytes again change nothing; a new low byte alone keeps the high bits committed before.
  chip.Write(0, 0xA4, 0x22);
  EXPECT_FALSE(chip.Write(0, 0xA0, 0x69).changed);
  EXPECT_TRUE(chip.Write(0, 0xA0, 0x10).changed);
  EXPECT_EQ(chip.f_number(0), 0x210);
  // Each channel latches its own high byte.
  chip.Write(0, 0xA5, 0x3F);
  chip.Write(0, 0xA0, 0x01);
  EXPECT_EQ(chip.f_number(0), 0x201);
  chip.Write(0, 0xA1, 0x00);
  EXPECT_EQ(chip.block(1), 7);
  EXPECT_EQ(chip.f_number(1), 0x700);
}

TEST(Ym2612Registers, PortsAndSlotsNameChannels) {
  struct Case {
    std::uint8_t port, reg;
    int channel;
  };
  const Case cases[] = {
      {0, 0xB0, 0}, {0, 0xB2, 2}, {1, 0xB0, 3}, {1, 0xB2, 5},
      {0, 0xB3, -1},  // the fourth address of a group belongs to no channel
      {1, 0x4E, 5}, {0, 0x22, -1}, {1, 0x28, -1},  // key on/off only through port 0
  };
  for (const Case& c : cases) {
    Ym2612Registers chip;
    EXPECT_EQ(chip.Write(c.port, c.reg, 0x11).channel, c.channel) << std::hex << int(c.port) << " " << int(c.reg);
  }
}

TEST(Ym2612Registers, KeyOnByChannelCode) {
  const int channel_of_code[8] = {0, 1, 2, -1, 3, 4, 5, -1};
  for (int code = 0; code < 8; ++code) {
    Ym2612Registers chip;
    EXPECT_EQ(chip.Write(0, 0x28, static_cast<std::uint8_t>(0x50 | code)).channel, channel_of_code[code]) << code;
    if (channel_of_code[code] >= 0) {
      EXPECT_EQ(chip.keyed_operators(channel_of_code[code]), 0x5);
    }
  }
}

TEST(Ym2612Registers, OperatorsInTheChipsOrder) {
  Ym2612Registers chip;
  // Channel 2 on port 1 (channel 5): 0x41 operator 1, 0x45 operator 3, 0x49 operator 2, 0x4D operator 4.
  chip.Write(1, 0x41, 10);
  chip.Write(1, 0x45, 30);
  chip.Write(1, 0x49, 20);
  chip.Write(1, 0x4D, 40);
  EXPECT_EQ(chip.total_level(4, 0), 10);
  EXPECT_EQ(chip.total_level(4, 1), 20);
  EXPECT_EQ(chip.total_level(4, 2), 30);
  EXPECT_EQ(chip.total_level(4, 3), 40);
  EXPECT_EQ(chip.patch(4).total_level(2), 30);
}

TEST(Ym2612Patch, EveryFieldOfEveryOperator) {
  // Channel 5 (port 1, slot 1), each operator's registers made from fields of its own, so that
  // a field read from the wrong bits, register or operator shows.
  struct Fields {
    int detune, multiple, total_level, rate_scaling, attack, decay, sustain_rate, sustain_level, release, ssg_eg;
  };
  const Fields fields[4] = {
      {7, 15, 127, 3, 31, 31, 31, 15, 15, 15},  // every bit set
      {1, 2, 3, 1, 4, 5, 6, 7, 8, 9},
      {6, 9, 100, 2, 17, 2, 30, 1, 12, 8},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  Ym2612Registers chip;
  for (int op = 0; op < 4; ++op) {
    const Fields& f = fields[op];
    const int reg = 1 + std::array{0, 8, 4, 12}[op];  // slot 1, operators in the order 1, 3, 2, 4
    auto write = [&](int base, int data) { chip.Write(1, static_cast<std::uint8_t>(base + reg), static_cast<std::uint8_t>(data)); };
    write(0x30, f.detune << 4 | f.multiple);
    write(0x40, 0x80 | f.total_level);  // bit 7 is no part of the level
    write(0x50, f.rate_scaling << 6 | 0x20 | f.attack);
    write(0x60, 0x80 | f.decay);  // amplitude modulation on
    write(0x70, 0xE0 | f.sustain_rate);
    write(0x80, f.sustain_level << 4 | f.release);
    write(0x90, 0xF0 | f.ssg_eg);
  }
  chip.Write(1, 0xB1, 0x2C);  // feedback 5, algorithm 4
  const Ym2612Patch patch = chip.patch(4);
  EXPECT_EQ(patch.algorithm(), 4);
  EXPECT_EQ(patch.feedback(), 5);
  EXPECT_EQ(patch.carriers(), 0b1010);
  for (int op = 0; op < 4; ++op) {
    const Fields& f = fields[op];
    EXPECT_EQ(patch.detune(op), f.detune) << "operator " << op + 1;
    EXPECT_EQ(patch.multiple(op), f.multiple) << "operator " << op + 1;
    EXPECT_EQ(patch.total_level(op), f.total_level) << "operator " << op + 1;
    EXPECT_EQ(chip.total_level(4, op), f.total_level) << "operator " << op + 1;
    EXPECT_EQ(patch.rate_scaling(op), f.rate_scaling) << "operator " << op + 1;
    EXPECT_EQ(patch.attack_rate(op), f.attack) << "operator " << op + 1;
    EXPECT_EQ(patch.decay_rate(op), f.decay) << "operator " << op + 1;
    EXPECT_EQ(patch.sustain_rate(op), f.sustain_rate) << "operator " << op + 1;
    EXPECT_EQ(patch.sustain_level(op), f.sustain_level) << "operator " << op + 1;
    EXPECT_EQ(patch.release_rate(op), f.release) << "operator " << op + 1;
    EXPECT_EQ(patch.ssg_eg(op), f.ssg_eg) << "operator " << op + 1;
  }
  // The other channels' patches stay as they were.
  EXPECT_EQ(chip.patch(3).total_level(0), 0);
  EXPECT_EQ(chip.patch(5).algorithm(), 0);
}

TEST(Ym2612Patch, SoundsAsSetsOnlyCarrierLevelsAside) {
  // Algorithm 4: operators 2 and 4 are heard, 1 and 3 modulate.
  auto patch_with = [](std::uint8_t reg, std::uint8_t data) {
    Ym2612Registers chip;
    chip.Write(0, 0xB0, 0x04);
    chip.Write(0, reg, data);
    return chip.patch(0);
  };
  const Ym2612Patch plain = patch_with(0x22, 0);
  EXPECT_TRUE(plain.SoundsAs(patch_with(0x48, 0x20)));  // operator 2's level: loudness
  EXPECT_TRUE(plain.SoundsAs(patch_with(0x4C, 0x7F)));  // operator 4's
  EXPECT_FALSE(plain.SoundsAs(patch_with(0x40, 0x20)));  // operator 1's level colours the sound
  EXPECT_FALSE(plain.SoundsAs(patch_with(0x44, 0x01)));  // operator 3's
  EXPECT_FALSE(plain.SoundsAs(patch_with(0x9C, 0x08)));  // operator 4's SSG-EG
  EXPECT_FALSE(plain.SoundsAs(patch_with(0xB0, 0x0C)));  // feedback 1
}

TEST(Ym2612Registers, CarriersByAlgorithm) {
  // Bit n: operator n+1 is heard. From the YM2612's eight algorithm diagrams.
  const std::uint8_t expected[8] = {0x8, 0x8, 0x8, 0x8, 0xA, 0xE, 0xE, 0xF};
  for (int algorithm = 0; algorithm < 8; ++algorithm) {
    Ym2612Registers chip;
    chip.Write(0, 0xB0, static_cast<std::uint8_t>(0x38 | algorithm));
    EXPECT_EQ(chip.algorithm(0), algorithm);
    EXPECT_EQ(chip.patch(0).feedback(), 7);
    EXPECT_EQ(chip.carriers(0), expected[algorithm]) << algorithm;
  }
}

TEST(Ym2612Registers, StereoAndDac) {
  Ym2612Registers chip;
  EXPECT_EQ(chip.outputs(5), 3);  // on at reset
  chip.Write(1, 0xB6, 0x80);
  EXPECT_EQ(chip.outputs(5), 2);
  EXPECT_FALSE(chip.dac_enabled());
  chip.Write(0, 0x2B, 0x80);
  EXPECT_TRUE(chip.dac_enabled());
  chip.Write(1, 0x2B, 0x00);  // port 1 has no DAC register
  EXPECT_TRUE(chip.dac_enabled());
}

TEST(Ym2612Registers, LookAtNamesTheChannelsWhosePlayedRegistersChanged) {
  struct Case {
    std::uint8_t port, reg, data;
    std::uint32_t changed;  // bit n: channel n+1
  };
  const Case cases[] = {
      {0, 0x40, 0x10, 1u << 0},  // a total level
      {0, 0x4D, 0x10, 1u << 1},  // operator 4's of channel 2
      {1, 0x4E, 0x10, 1u << 5},  // port 1's last slot: channel 6
      {0, 0x43, 0x10, 0},        // the fourth address of a group belongs to no channel
      {1, 0xA5, 0x22, 0},        // the frequency's high byte is only latched...
      {1, 0xA1, 0x69, 1u << 4},  // ...and the low byte commits
      {0, 0xB2, 0x07, 1u << 2},  // the algorithm
      {1, 0xB4, 0x40, 1u << 3},  // the outputs
      {1, 0xB6, 0xC0, 0},        // both outputs, as at reset
      {0, 0xB4, 0x40, 1u << 0},  // a difference in the top bit alone
      {0, 0x4A, 0x01, 1u << 2},  // and in the lowest alone
      {0, 0x30, 0x71, 0},        // detune and multiple shape the sound but play nothing new
      {0, 0x22, 0x08, 0},        // a global register
  };
  for (const Case& c : cases) {
    Ym2612Registers chip;
    Ym2612Registers::Played played(chip);
    chip.Write(c.port, c.reg, c.data);
    EXPECT_EQ(chip.LookAt(played), c.changed) << std::hex << int(c.port) << " " << int(c.reg);
    EXPECT_EQ(chip.LookAt(played), 0u) << "looked at again";
  }
  // Only what differs since the last look counts: a level changed and changed back does not.
  Ym2612Registers chip;
  Ym2612Registers::Played played(chip);
  chip.Write(0, 0xA4, 0x22);
  chip.Write(0, 0xA0, 0x69);
  chip.Write(1, 0x40, 0x10);
  EXPECT_EQ(chip.LookAt(played), 1u << 0 | 1u << 3);
  chip.Write(1, 0x40, 0x11);
  chip.Write(1, 0x40, 0x10);
  chip.Write(0, 0xA0, 0x69);
  EXPECT_EQ(chip.LookAt(played), 0u);
  // Every channel at once, each by one bit of a different register.
  chip.Write(0, 0x44, 0x20);
  chip.Write(0, 0xB1, 0x01);
  chip.Write(0, 0xB6, 0x80);
  chip.Write(1, 0x4C, 0x10);
  chip.Write(1, 0xA5, 0x04);
  chip.Write(1, 0xA1, 0x00);
  chip.Write(1, 0xA6, 0x08);
  chip.Write(1, 0xA2, 0x00);
  EXPECT_EQ(chip.LookAt(played), 0x3Fu);
  EXPECT_EQ(chip.LookAt(played), 0u);
}

TEST(Sn76489Registers, LatchAndDataBytes) {
  Sn76489Registers chip;
  EXPECT_EQ(chip.attenuation(0), kPsgSilent);
  // Tone 2: latch 1 01 0 1110 (low 4 bits 0xE), data 0 0 001111 (high 6 bits 0x0F): period 0xFE.
  auto written = chip.Write(0xAE);
  EXPECT_EQ(written.channel, 1);
  EXPECT_EQ(written.change, Sn76489Registers::Change::kTone);
  chip.Write(0x0F);
  EXPECT_EQ(chip.tone_period(1), 0xFE);
  // A second data byte replaces the high bits only.
  chip.Write(0x01);
  EXPECT_EQ(chip.tone_period(1), 0x1E);
  // Attenuation of tone 3: latch 1 10 1 0011, then a data byte sets it again.
  chip.Write(0xD3);
  EXPECT_EQ(chip.attenuation(2), 3);
  written = chip.Write(0x07);
  EXPECT_EQ(written.change, Sn76489Registers::Change::kAttenuation);
  EXPECT_EQ(chip.attenuation(2), 7);
  // Noise control: latch 1 11 0 0110, white at rate 2.
  written = chip.Write(0xE6);
  EXPECT_EQ(written.channel, kPsgNoise);
  EXPECT_EQ(written.change, Sn76489Registers::Change::kNoise);
  EXPECT_TRUE(chip.noise_white());
  EXPECT_EQ(chip.noise_rate(), 2);
  chip.Write(0x03);  // a data byte to the latched noise control
  EXPECT_FALSE(chip.noise_white());
  EXPECT_EQ(chip.noise_rate(), 3);
}

}  // namespace
}  // namespace korvane
