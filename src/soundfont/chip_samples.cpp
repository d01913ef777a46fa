#include "soundfont/chip_samples.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "chips/genesis_timing.h"
#include "chips/ym2612_registers.h"

namespace korvane::soundfont {

namespace {

// The level Game_Music_Emu plays the DAC at beside its FM channels (a lone carrier at full
// level peaks at about 8,400): so a SoundFont's samples mix as the chips' do.
constexpr int kDacStep = 85;  // points a DAC step: a full swing of bytes, +-10,900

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

}  // namespace korvane::soundfont
