#include "faithful/patch_files/wopn_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "chips/genesis_timing.h"
#include "faithful/patch_files/operator_fields.h"

namespace korvane::faithful {

namespace {

constexpr char kMagic[] = "WOPN2-B2NK";  // with its 0, 11 bytes
constexpr std::uint16_t kVersion = 2;
constexpr std::size_t kNameBytes = 32;
constexpr double kLongestMs = 65535;

// ---- How long a patch sounds

// The envelope steps once every 3 samples of the chip's 144 clocks. At a 6-bit rate R it falls
// (4 + R % 4) / 8 x 2^(R / 4 - 11) of its 1,024 levels a step: nothing below rate 4.
double FallMs(int rate, double levels) {
  if (levels <= 0) return 0;
  if (rate < 4) return kLongestMs;  // the envelope stands still
  const double steps_per_second = kNtscFmClock / 144.0 / 3.0;
  const double per_step = (4 + rate % 4) / 8.0 * std::ldexp(1.0, std::min(rate, 63) / 4 - 11);
  return levels / per_step / steps_per_second * 1000;
}

// A 5-bit rate as the envelope takes it, key scaling aside.
int EnvelopeRate(int rate) { return rate == 0 ? 0 : std::min(63, 2 * rate); }

struct SoundingMs {
  std::uint16_t held = 0;
  std::uint16_t released = 0;
};

// The longest-sounding carrier's: held, from the top through the first decay to the sustain
// level and through the second to silence (on for good with SSG-EG, which repeats); released,
// from the top at the release rate.
SoundingMs SoundingTimes(const Ym2612Patch& patch) {
  double held = 0;
  double released = 0;
  for (int op = 0; op < kOperators; ++op) {
    if (!(patch.carriers() >> op & 1) || patch.attack_rate(op) == 0) continue;
    const double sustain = patch.sustain_level(op) == 15 ? 1024 : 32.0 * patch.sustain_level(op);
    const double decays = FallMs(EnvelopeRate(patch.decay_rate(op)), sustain) +
                          FallMs(EnvelopeRate(patch.sustain_rate(op)), 1024 - sustain);
    held = std::max(held, (patch.ssg_eg(op) & 8) ? kLongestMs : decays);
    released = std::max(released, FallMs(4 * patch.release_rate(op) + 2, 1024));
  }
  const auto ms = [](double value) { return static_cast<std::uint16_t>(std::clamp(std::ceil(value), 1.0, kLongestMs)); };
  return {ms(held), ms(released)};
}

// ---- The file's fields

void PutBigShort(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void PutName(std::vector<std::uint8_t>& bytes, const std::string& name) {
  const std::size_t kept = std::min(name.size(), kNameBytes);
  bytes.insert(bytes.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(kept));
  bytes.insert(bytes.end(), kNameBytes - kept, 0);
}

void PutInstrument(std::vector<std::uint8_t>& bytes, const std::optional<WopnInstrument>& instrument) {
  if (!instrument) {
    bytes.insert(bytes.end(), kWopnInstrumentSize, 0);
    return;
  }
  PutName(bytes, instrument->name);
  PutBigShort(bytes, 0);  // note offset
  bytes.push_back(instrument->key);
  bytes.push_back(FeedbackAlgorithmByte(instrument->patch));
  bytes.push_back(0);  // LFO sensitivities
  for (const int op : kOperatorsBySlot) {
    const auto registers = OperatorRegisters(instrument->patch, op);
    bytes.insert(bytes.end(), registers.begin(), registers.end());
  }
  const SoundingMs sounding = SoundingTimes(instrument->patch);
  PutBigShort(bytes, sounding.held);
  PutBigShort(bytes, sounding.released);
}

}  // namespace

std::vector<std::uint8_t> WopnBytes(const WopnBank& bank) {
  std::vector<std::uint8_t> bytes(kMagic, kMagic + sizeof kMagic);
  bytes.push_back(kVersion & 0xFF);  // the one little-endian number
  bytes.push_back(kVersion >> 8);
  PutBigShort(bytes, 1);  // melodic banks
  PutBigShort(bytes, 1);  // drum banks
  bytes.push_back(0);     // LFO
  for (int i = 0; i < 2; ++i) {
    PutName(bytes, bank.name);
    bytes.push_back(0);  // bank select LSB
    bytes.push_back(0);  // and MSB
  }
  for (const auto& instrument : bank.melodic) PutInstrument(bytes, instrument);
  for (const auto& instrument : bank.drums) PutInstrument(bytes, instrument);
  return bytes;
}

}  // namespace korvane::faithful
