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
