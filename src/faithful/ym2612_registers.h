// The YM2612's register image as a log writes it, read through named accessors: what each channel plays.
#pragma once

#include <array>
#include <cstdint>

namespace korvane::faithful {

// The register map, port 0 for channels 1-3 and port 1 for 4-6 (the channel is reg & 3, 3 being none):
//   22        ----x---  LFO enable            (not read: it colours, it does not pitch or level)
//   28        xxxx----  Key on/off, operators 4 3 2 1
//             -----xxx  Channel: 0-2 = 1-3, 4-6 = 4-6
//   2A        xxxxxxxx  DAC data
//   2B        x-------  DAC enable (replaces channel 6)
//   30-3F     -xxx----  Detune             ----xxxx  Multiple
//   40-4F     -xxxxxxx  Total level, 0.75 dB a step
//   50-5F     xx------  Rate scaling       ---xxxxx  Attack rate
//   60-6F     x-------  Amplitude modulation  ---xxxxx  Decay rate
//   70-7F     ---xxxxx  Sustain rate
//   80-8F     xxxx----  Sustain level      ----xxxx  Release rate
//   90-9F     ----xxxx  SSG-EG
//   A0-A2     xxxxxxxx  F-number, low 8 bits
//   A4-A6     --xxx---  Block              -----xxx  F-number, high 3 bits (latched, see FmWrite)
//   B0-B2     --xxx---  Feedback           -----xxx  Algorithm
//   B4-B6     xx------  Output left, right --xx-xxx  AMS, FMS
// Operator registers are base + channel + 4 x slot, the slots in the order 1, 3, 2, 4.
inline constexpr int kFmChannels = 6;
inline constexpr int kOperators = 4;

inline constexpr std::uint8_t kKeyOnRegister = 0x28;
inline constexpr std::uint8_t kDacDataRegister = 0x2A;
inline constexpr std::uint8_t kDacEnableRegister = 0x2B;
inline constexpr std::uint8_t kDetuneMultipleBase = 0x30;
inline constexpr std::uint8_t kTotalLevelBase = 0x40;
inline constexpr std::uint8_t kRateScalingAttackBase = 0x50;
inline constexpr std::uint8_t kDecayBase = 0x60;
inline constexpr std::uint8_t kSustainRateBase = 0x70;
inline constexpr std::uint8_t kSustainReleaseBase = 0x80;
inline constexpr std::uint8_t kSsgEgBase = 0x90;
inline constexpr std::uint8_t kFrequencyLowBase = 0xA0;
inline constexpr std::uint8_t kFrequencyHighBase = 0xA4;
inline constexpr std::uint8_t kFeedbackAlgorithmBase = 0xB0;
inline constexpr std::uint8_t kStereoBase = 0xB4;
inline constexpr std::uint8_t kBothOutputs = 0xC0;

// Register offset of operator 1-4 (index 0-3) within a group of 16: the chip orders them 1, 3, 2, 4.
inline constexpr std::array<std::uint8_t, kOperators> kOperatorOffset = {0, 8, 4, 12};

// The operators whose output is heard, bit n for operator n+1, by algorithm 0-7.
inline constexpr std::array<std::uint8_t, 8> kCarrierMask = {
    0b1000, 0b1000, 0b1000, 0b1000,  // 0-3: operator 4 alone
    0b1010,                          // 4: operators 2 and 4
    0b1110, 0b1110,                  // 5-6: operators 2, 3 and 4
    0b1111,                          // 7: all four
};

// What a register address holds: how a write to it is taken, and the channel 0-5 it belongs
// to (-1 for none). Port 1 has no global registers; the fourth address of a group and B8-FF
// hold nothing a voice plays.
enum class FmRegisterKind : std::uint8_t {
  kNone,           // nothing a voice plays
  kGlobal,         // port 0, below 30 but the three below: kept, read by nothing here
  kKeyOnOff,       // 28
  kDacData,        // 2A
  kDacEnable,      // 2B
  kChannel,        // 30-9F, A8-AE, B0-B6: the channel's own, stored as written
  kFrequencyHigh,  // A4-A6: latched
  kFrequencyLow,   // A0-A2: commits the latch
};
struct FmRegister {
  FmRegisterKind kind = FmRegisterKind::kNone;
  int channel = -1;
};
constexpr FmRegister RegisterAt(int bank, std::uint8_t reg) {
  if (reg < kDetuneMultipleBase) {
    if (bank != 0) return {};
    if (reg == kKeyOnRegister) return {FmRegisterKind::kKeyOnOff};
    if (reg == kDacDataRegister) return {FmRegisterKind::kDacData};
    if (reg == kDacEnableRegister) return {FmRegisterKind::kDacEnable};
    return {FmRegisterKind::kGlobal};
  }
  const int slot = reg & 3;
  if (slot == 3 || reg >= 0xB8) return {};
  const int channel = bank * 3 + slot;
  if ((reg & 0xFC) == kFrequencyHighBase) return {FmRegisterKind::kFrequencyHigh, channel};
  if ((reg & 0xFC) == kFrequencyLowBase) return {FmRegisterKind::kFrequencyLow, channel};
  return {FmRegisterKind::kChannel, channel};
}

// Where a write's byte goes in the chip's image, and which latched byte it commits where:
// what a write does, whatever its kind, in three offsets (see Ym2612Registers::RouteOf).
struct FmRoute {
  std::uint16_t store = 0;
  std::uint16_t commit_from = 0;
  std::uint16_t commit_to = 0;
};

class Ym2612Registers {
 public:
  // The chip resets with every channel let out on both sides; logs often never write B4-B6.
  Ym2612Registers() {
    for (int channel = 0; channel < kFmChannels; ++channel) image_[kChannelOffset[channel] + kStereoBase] = kBothOutputs;
  }

  // What a write reached: the channel 0-5 it concerns (-1 for none: global registers, the
  // fourth address of a group) and whether the channel's registers now differ.
  struct Written {
    int channel = -1;
    bool changed = false;
  };

  // One register write through port 0 or 1 (other ports count as 1, as on the chip's address
  // line). The frequency's high byte only goes to the latch; the low byte's write commits
  // both, as on the chip, so a log that writes A4 then A0 changes the pitch once. A key on/off
  // write counts as a change whatever it keys.
  Written Write(std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
    const int bank = port & 1;
    const FmRegister where = RegisterAt(bank, reg);
    if (where.kind == FmRegisterKind::kKeyOnOff) return KeyOnOff(data);
    const bool changed = Move(RouteOf(bank, reg), data);
    switch (where.kind) {
      case FmRegisterKind::kFrequencyHigh:
        return {where.channel, false};
      case FmRegisterKind::kChannel:
      case FmRegisterKind::kFrequencyLow:
        return {where.channel, changed};
      default:
        return {};
    }
  }

  // Write of register 28 through port 0, the key on/off.
  Written KeyOnOff(std::uint8_t data) {
    image_[kKeyOnRegister] = data;
    const int keyed = KeyChannel(data);
    if (keyed >= 0) keys_[keyed] = data >> 4;
    return {keyed, keyed >= 0};
  }

  // The route of a write to `reg` through port `bank` (0 or 1), for Move and Store. Every
  // address has one: port 1's below 30, the fourth of a group and B8-FF go where nothing reads
  // them, as harmless as ignoring them; a write with nothing to commit moves a spare byte onto
  // itself.
  static constexpr FmRoute RouteOf(int bank, std::uint8_t reg) {
    const FmRegister where = RegisterAt(bank, reg);
    FmRoute route{static_cast<std::uint16_t>(bank * kPortSize + reg), kSpare, kSpare};
    if (where.kind == FmRegisterKind::kFrequencyHigh) route.store = static_cast<std::uint16_t>(kLatches + where.channel);
    if (where.kind == FmRegisterKind::kFrequencyLow) {
      route.commit_from = static_cast<std::uint16_t>(kLatches + where.channel);
      route.commit_to = static_cast<std::uint16_t>(route.store + (kFrequencyHighBase - kFrequencyLowBase));
    }
    return route;
  }

  // A write by its route, without branching on its kind: whether the bytes it stores differ
  // from those there (for a latch's write, whether the latch does; the key on/off bits are
  // Write's). Bitwise, not ||: whether a rewrite changes anything is the least predictable.
  bool Move(FmRoute route, std::uint8_t data) {
    const std::uint8_t latched = image_[route.commit_from];
    const bool changed = (image_[route.store] != data) | (image_[route.commit_to] != latched);
    image_[route.commit_to] = latched;
    image_[route.store] = data;
    return changed;
  }
  // Move for a route that commits nothing, when whether it changed anything is not asked.
  void Store(FmRoute route, std::uint8_t data) { image_[route.store] = data; }

  // The channel 0-5 a key on/off byte names, -1 for the two codes that name none.
  static int KeyChannel(std::uint8_t data) {
    const int code = data & 7;
    if (code == 3 || code == 7) return -1;
    return code < 3 ? code : code - 1;
  }

  // Bits 0-3: operators 1-4 keyed on, as the latest key on/off write for the channel left them.
  std::uint8_t keyed_operators(int channel) const { return keys_[channel]; }

  bool dac_enabled() const { return Field(image_[kDacEnableRegister], 7, 1) != 0; }

  std::uint16_t f_number(int channel) const {
    return static_cast<std::uint16_t>(Field(Channel(channel, kFrequencyHighBase), 0, 3) << 8 |
                                      Channel(channel, kFrequencyLowBase));
  }
  int block(int channel) const { return Field(Channel(channel, kFrequencyHighBase), 3, 3); }
  int algorithm(int channel) const { return Field(Channel(channel, kFeedbackAlgorithmBase), 0, 3); }
  int feedback(int channel) const { return Field(Channel(channel, kFeedbackAlgorithmBase), 3, 3); }
  // Bit 1 left, bit 0 right.
  int outputs(int channel) const { return Field(Channel(channel, kStereoBase), 6, 2); }

  // Operator accessors: `op` is 0-3 for operators 1-4.
  int total_level(int channel, int op) const { return Field(Operator(channel, op, kTotalLevelBase), 0, 7); }
  int multiple(int channel, int op) const { return Field(Operator(channel, op, kDetuneMultipleBase), 0, 4); }
  int detune(int channel, int op) const { return Field(Operator(channel, op, kDetuneMultipleBase), 4, 3); }
  int rate_scaling(int channel, int op) const { return Field(Operator(channel, op, kRateScalingAttackBase), 6, 2); }
  int attack_rate(int channel, int op) const { return Field(Operator(channel, op, kRateScalingAttackBase), 0, 5); }
  int decay_rate(int channel, int op) const { return Field(Operator(channel, op, kDecayBase), 0, 5); }
  int sustain_rate(int channel, int op) const { return Field(Operator(channel, op, kSustainRateBase), 0, 5); }
  int sustain_level(int channel, int op) const { return Field(Operator(channel, op, kSustainReleaseBase), 4, 4); }
  int release_rate(int channel, int op) const { return Field(Operator(channel, op, kSustainReleaseBase), 0, 4); }
  int ssg_eg(int channel, int op) const { return Field(Operator(channel, op, kSsgEgBase), 0, 4); }
  // The operator's raw register in the group at `base` (0x30-0x90).
  std::uint8_t operator_register(int channel, int op, std::uint8_t base) const { return Operator(channel, op, base); }
  std::uint8_t feedback_algorithm_register(int channel) const { return Channel(channel, kFeedbackAlgorithmBase); }

  // Bits 0-3: the operators 1-4 heard by the channel's algorithm.
  std::uint8_t carriers(int channel) const { return kCarrierMask[algorithm(channel)]; }

 private:
  // One image for all: port 0's registers at 0-255 (its globals below 30), port 1's at
  // 256-511, then the six channels' latched high bytes, then the spare byte.
  static constexpr int kPortSize = 256;
  static constexpr int kLatches = 2 * kPortSize;
  static constexpr std::uint16_t kSpare = kLatches + kFmChannels;
  static constexpr int kImageSize = kSpare + 1;
  static constexpr std::array<int, kFmChannels> kChannelOffset = {0, 1, 2, kPortSize, kPortSize + 1, kPortSize + 2};

  static int Field(std::uint8_t byte, int start, int count) { return (byte >> start) & ((1 << count) - 1); }
  std::uint8_t Channel(int channel, std::uint8_t base) const { return image_[kChannelOffset[channel] + base]; }
  std::uint8_t Operator(int channel, int op, std::uint8_t base) const {
    return image_[kChannelOffset[channel] + base + kOperatorOffset[op]];
  }

  std::array<std::uint8_t, kImageSize> image_{};
  std::array<std::uint8_t, kFmChannels> keys_{};
};

}  // namespace korvane::faithful
