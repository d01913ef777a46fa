#include "soundfont/chip_samples.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "chips/genesis_timing.h"
#include "chips/sn76489_registers.h"
#include "chips/ym2612_registers.h"

namespace korvane::soundfont {

namespace {

// The levels Game_Music_Emu plays the DAC and the PSG at beside its FM channels (a lone carrier
// at full level peaks at about 8,400): so a SoundFont's samples mix as the chips' do.
constexpr int kDacStep = 85;                  // points a DAC step: a full swing of bytes, +-10,900
constexpr double kPsgSwing = 5500;            // from a PSG channel's low to its high at full level
constexpr int kSquarePoints = 512;            // at least: a sample long enough for any player's loop
constexpr double kSquareTopHz = 14000;
constexpr double kA4 = 440;
constexpr std::uint8_t kA4Key = 69;
constexpr std::uint8_t kMiddleC = 60;
constexpr double kNoiseSeconds = 0.25;
// The Genesis's noise: a 16-bit shift register fed back from bits 0 and 3 (white) or 0 alone
// (periodic, one high step in 16), started with its top bit set.
constexpr std::uint16_t kNoiseStart = 0x8000;
constexpr int kNoiseShiftDivider = 512;
constexpr int kToneThreePeriod = 0x40;

}  // namespace

std::uint32_t HoldRepeat(double rate) {
  const double clamped = std::clamp(rate, kLeastDacRate, kMostDacRate);
  return static_cast<std::uint32_t>(std::ceil(kSampleRate / clamped - 1e-9));
}

Sample HeldSample(std::string name, std::span<const std::uint8_t> bytes, double rate, std::uint8_t root_key) {
  const std::uint32_t repeat = std::max<std::uint32_t>(1, HoldRepeat(rate));
  Sample sample;
  sample.name = std::move(name);
  sample.rate = static_cast<std::uint32_t>(std::lround(std::clamp(rate, kLeastDacRate, kMostDacRate) * repeat));
  sample.root_key = root_key;
  sample.points.reserve(bytes.size() * repeat);
  for (std::uint8_t byte : bytes)
    sample.points.insert(sample.points.end(), repeat, static_cast<std::int16_t>((byte - kDacMidpoint) * kDacStep));
  return sample;
}

Sample PsgSquare(std::uint8_t root_key) {
  // Built of its odd harmonics below kSquareTopHz, so that a player's shifting it up a few
  // semitones aliases nothing the emulator's band-limited square does not have.
  const double hz = kA4 * std::exp2((root_key - kA4Key) / 12.0);
  const auto period = static_cast<int>(std::lround(kSampleRate / hz));
  Sample sample;
  sample.name = "PSG square " + std::to_string(root_key);
  sample.rate = static_cast<std::uint32_t>(std::lround(hz * period));
  sample.root_key = root_key;
  const int periods = (kSquarePoints + period - 1) / period;
  std::vector<double> one(period, 0.0);
  for (int harmonic = 1; harmonic * hz < kSquareTopHz; harmonic += 2)
    for (int i = 0; i < period; ++i)
      one[i] += 4 / M_PI / harmonic * std::sin(2 * M_PI * harmonic * (i + 0.5) / period);
  for (int p = 0; p < periods; ++p)
    for (double v : one) sample.points.push_back(static_cast<std::int16_t>(std::lround(v * kPsgSwing / 2)));
  sample.loop = {{0, static_cast<std::uint32_t>(sample.points.size())}};
  return sample;
}

Sample PsgNoise(bool white, double shift_rate) {
  const std::uint32_t repeat = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::ceil(kSampleRate / shift_rate)));
  Sample sample;
  sample.name = white ? "PSG white noise" : "PSG periodic noise";
  sample.rate = static_cast<std::uint32_t>(std::lround(shift_rate * repeat));
  sample.root_key = kMiddleC;
  std::uint16_t shift = kNoiseStart;
  // The chip's output is one-sided; the console's capacitor takes its mean away.
  const double mean = white ? 0.5 : 1.0 / 16;
  const auto steps = static_cast<std::size_t>(shift_rate * kNoiseSeconds);
  for (std::size_t i = 0; i < steps; ++i) {
    const bool high = shift & 1;
    const int feedback = white ? ((shift ^ shift >> 3) & 1) : (shift & 1);
    shift = static_cast<std::uint16_t>(shift >> 1 | feedback << 15);
    sample.points.insert(sample.points.end(), repeat, static_cast<std::int16_t>(((high ? 1 : 0) - mean) * kPsgSwing));
  }
  sample.loop = {{0, static_cast<std::uint32_t>(sample.points.size())}};
  return sample;
}

double NoiseShiftRate(int rate) {
  const int divider = rate < 3 ? kNoiseShiftDivider << rate : kPsgToneDivider * kToneThreePeriod;
  return static_cast<double>(kNtscPsgClock) / divider;
}

}  // namespace korvane::soundfont
