// The register models: how writes land in the image and what the accessors read back.
#include <gtest/gtest.h>

#include "faithful/sn76489_registers.h"
#include "faithful/ym2612_registers.h"

namespace korvane::faithful {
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
  chip.Write(0, 0x30, 0x75);  // detune 7, multiple 5
  EXPECT_EQ(chip.detune(0, 0), 7);
  EXPECT_EQ(chip.multiple(0, 0), 5);
  chip.Write(0, 0x80, 0xA3);
  EXPECT_EQ(chip.sustain_level(0, 0), 0xA);
  EXPECT_EQ(chip.release_rate(0, 0), 3);
}

TEST(Ym2612Registers, CarriersByAlgorithm) {
  // Bit n: operator n+1 is heard. From the YM2612's eight algorithm diagrams.
  const std::uint8_t expected[8] = {0x8, 0x8, 0x8, 0x8, 0xA, 0xE, 0xE, 0xF};
  for (int algorithm = 0; algorithm < 8; ++algorithm) {
    Ym2612Registers chip;
    chip.Write(0, 0xB0, static_cast<std::uint8_t>(0x38 | algorithm));
    EXPECT_EQ(chip.algorithm(0), algorithm);
    EXPECT_EQ(chip.feedback(0), 7);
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
}  // namespace korvane::faithful
