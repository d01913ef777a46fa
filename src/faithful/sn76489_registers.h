// The SN76489's registers as a log writes them: latch and data bytes into tone periods, attenuations and the noise control.
#pragma once

#include <array>
#include <cstdint>

namespace korvane::faithful {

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
    if (data & 0x80) {
      latched_channel_ = (data >> 5) & 3;
      latched_attenuation_ = (data & 0x10) != 0;
      return Store(data & 0x0F, /*high=*/false);
    }
    return Store(data & 0x3F, /*high=*/true);
  }

  // 0-1023; 0 plays as the shortest period on the Genesis's PSG.
  int tone_period(int channel) const { return periods_[channel]; }
  // 0-15, 2 dB a step; 15 is off.
  int attenuation(int channel) const { return attenuations_[channel]; }
  bool noise_white() const { return (noise_ & 0x04) != 0; }
  int noise_rate() const { return noise_ & 0x03; }

 private:
  Written Store(int bits, bool high) {
    const int channel = latched_channel_;
    if (latched_attenuation_) {
      const int before = attenuations_[channel];
      attenuations_[channel] = bits & 0x0F;
      return {channel, Change::kAttenuation, before != attenuations_[channel]};
    }
    if (channel == kPsgNoise) {
      noise_ = bits & 0x07;
      return {channel, Change::kNoise, true};
    }
    // A data byte sets the period's high 6 bits, a latch byte its low 4.
    const int before = periods_[channel];
    periods_[channel] = high ? (bits << 4) | (periods_[channel] & 0x0F) : (periods_[channel] & 0x3F0) | bits;
    return {channel, Change::kTone, before != periods_[channel]};
  }

  std::array<int, kPsgTones> periods_{};
  // Silent until written: a log starts from a console whose sound driver has silenced the PSG,
  // and an unwritten channel must not make a note of its power-on state.
  std::array<int, kPsgTones + 1> attenuations_{kPsgSilent, kPsgSilent, kPsgSilent, kPsgSilent};
  int noise_ = 0;
  int latched_channel_ = 0;
  bool latched_attenuation_ = false;
};

}  // namespace korvane::faithful
