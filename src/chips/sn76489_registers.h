// The SN76489's registers as a log writes them: latch and data bytes into tone periods, attenuations and the noise control.
#pragma once

#include <array>
#include <cstdint>

#include "chips/register_field.h"

namespace korvane {

// The bytes the chip takes:
//   latch  1cct dddd  c: channel 0-3 (3 = noise), t: 1 attenuation, 0 tone period / noise
//                     control; dddd: the register's low 4 bits
//   data   0-dddddd   the latched register's next bits: a tone period's high 6 bits, or for an
//                     attenuation or the noise control its low 4 bits again
// Noise control: -----fnn  f: 1 white, 0 periodic; nn: rate 0-2 = clock/512, /1024, /2048,
// 3 = tone 3's rate. Writing it restarts the noise's shift register.
inline constexpr int kPsgTones = 3;
inline constexpr int kPsgNoise = 3;           // the noise's channel number
inline constexpr int kPsgSilent = 15;         // the attenuation that turns a channel off
inline constexpr double kPsgStepDb = 2.0;     // attenuation, dB a step
inline constexpr int kPsgToneDivider = 32;    // a tone plays at clock / (32 x period)

class Sn76489Registers {
 public:
  // What a written byte changed.
  enum class Change : std::uint8_t { kTone, kAttenuation, kNoise };

  // Takes one byte; returns the channel 0-3 it wrote, which register, and whether its value
  // differs now (a noise control write always counts: it restarts the noise).
  struct Written {
    int channel;
    Change change;
    bool changed;
  };
  Written Write(std::uint8_t data) {
    // A latch byte names the register (channel x 2 + the attenuation bit) and sets its low
    // bits; a data byte goes to the latched one. Each register and byte kind keeps and sets
    // its own bits, a table row, so a byte is the same few moves whatever it writes.
    const bool latch = (data & 0x80) != 0;
    const int reg = latch ? (data >> 4) & 7 : latched_;
    latched_ = reg;
    const Bits& bits = kBits[latch ? 0 : 1][reg];
    const int before = registers_[reg];
    registers_[reg] = static_cast<std::uint16_t>((before & bits.keep) | ((data << bits.shift) & bits.set));
    return {reg >> 1, bits.change, (registers_[reg] != before) || bits.change == Change::kNoise};
  }

  // 0-1023; 0 plays as the shortest period on the Genesis's PSG.
  int tone_period(int channel) const { return registers_[channel * 2]; }
  // 0-15, 2 dB a step; 15 is off.
  int attenuation(int channel) const { return registers_[channel * 2 + 1]; }
  bool noise_white() const { return FieldOf(static_cast<std::uint8_t>(registers_[kNoiseControl]), kNoiseWhite) != 0; }
  int noise_rate() const { return FieldOf(static_cast<std::uint8_t>(registers_[kNoiseControl]), kNoiseRate); }

 private:

  // Registers are numbered as a latch byte names them: channel x 2, + 1 for the attenuation.
  static constexpr int kNoiseControl = kPsgNoise * 2;
  static constexpr RegisterField kNoiseWhite{kNoiseControl, 2, 1};
  static constexpr RegisterField kNoiseRate{kNoiseControl, 0, 2};

  // What a byte does to a register: keeps the bits `keep`, and sets `set` from its own bits
  // moved up by `shift`.
  struct Bits {
    std::uint16_t keep;
    std::uint8_t shift;
    std::uint16_t set;
    Change change;
  };
  static constexpr Bits kToneLow = {0x3F0, 0, 0x00F, Change::kTone};   // a latch byte: the low 4 bits
  static constexpr Bits kToneHigh = {0x00F, 4, 0x3F0, Change::kTone};  // a data byte: the high 6
  static constexpr Bits kLevel = {0, 0, 0x0F, Change::kAttenuation};     // either byte: all 4 bits
  static constexpr Bits kNoise = {0, 0, 0x07, Change::kNoise};           // either byte: all 3 bits
  // By latch (0) or data byte (1), then register: tone and attenuation of channels 0-2, then
  // the noise control and the noise's attenuation.
  static constexpr std::array<std::array<Bits, 8>, 2> kBits = {{
      {kToneLow, kLevel, kToneLow, kLevel, kToneLow, kLevel, kNoise, kLevel},
      {kToneHigh, kLevel, kToneHigh, kLevel, kToneHigh, kLevel, kNoise, kLevel},
  }};

  // Silent until written: a log starts from a console whose sound driver has silenced the PSG,
  // and an unwritten channel must not make a note of its power-on state.
  std::array<std::uint16_t, 8> registers_{0, kPsgSilent, 0, kPsgSilent, 0, kPsgSilent, 0, kPsgSilent};
  int latched_ = 0;
};

}  // namespace korvane
