// The YM2612's registers: the map, the fields, and the register image as a log writes it, read through named accessors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "chips/register_field.h"

namespace korvane {

// The register map, port 0 for channels 1-3 and port 1 for 4-6 (the channel is reg & 3, 3 being none):
//   22        ----x---  LFO enable            (not read: it colours, it does not pitch or level)
//   28        xxxx----  Key on/off, operators 4 3 2 1
//             -----xxx  Channel: 0-2 = 1-3, 4-6 = 4-6
//   2A        xxxxxxxx  DAC data, unsigned around 0x80
//   2B        x-------  DAC enable (replaces channel 6)
//   30-3F     -xxx----  Detune             ----xxxx  Multiple
//   40-4F     -xxxxxxx  Total level, 0.75 dB a step
//   50-5F     xx------  Rate scaling       ---xxxxx  Attack rate
//   60-6F     x-------  Amplitude modulation  ---xxxxx  Decay rate
//   70-7F     ---xxxxx  Sustain rate
//   80-8F     xxxx----  Sustain level      ----xxxx  Release rate
//   90-9F     ----xxxx  SSG-EG
//   A0-A2     xxxxxxxx  F-number, low 8 bits
//   A4-A6     --xxx---  Block              -----xxx  F-number, high 3 bits (latched, see Write)
//   B0-B2     --xxx---  Feedback           -----xxx  Algorithm
//   B4-B6     xx------  Output left, right --xx-xxx  AMS, FMS
// Operator registers are base + channel + 4 x slot, the slots in the order 1, 3, 2, 4.
inline constexpr int kFmChannels = 6;
inline constexpr int kOperators = 4;
inline constexpr int kOperatorGroupSize = 16;  // 30-3F, 40-4F...: four slots of four addresses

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

// The fields of the map that are read.
inline constexpr RegisterField kKeyOnOperators{kKeyOnRegister, 4, 4};  // bit n: operator n+1
inline constexpr RegisterField kKeyOnChannel{kKeyOnRegister, 0, 3};
inline constexpr RegisterField kDacEnable{kDacEnableRegister, 7, 1};
inline constexpr RegisterField kMultiple{kDetuneMultipleBase, 0, 4};
inline constexpr RegisterField kDetune{kDetuneMultipleBase, 4, 3};
inline constexpr RegisterField kTotalLevel{kTotalLevelBase, 0, 7};
inline constexpr RegisterField kAttackRate{kRateScalingAttackBase, 0, 5};
inline constexpr RegisterField kRateScaling{kRateScalingAttackBase, 6, 2};
inline constexpr RegisterField kAmplitudeModulation{kDecayBase, 7, 1};
inline constexpr RegisterField kDecayRate{kDecayBase, 0, 5};
inline constexpr RegisterField kSustainRate{kSustainRateBase, 0, 5};
inline constexpr RegisterField kReleaseRate{kSustainReleaseBase, 0, 4};
inline constexpr RegisterField kSustainLevel{kSustainReleaseBase, 4, 4};
inline constexpr RegisterField kSsgEg{kSsgEgBase, 0, 4};
inline constexpr RegisterField kFNumberHigh{kFrequencyHighBase, 0, 3};
inline constexpr RegisterField kBlock{kFrequencyHighBase, 3, 3};
inline constexpr RegisterField kAlgorithm{kFeedbackAlgorithmBase, 0, 3};
inline constexpr RegisterField kFeedback{kFeedbackAlgorithmBase, 3, 3};
inline constexpr RegisterField kOutputs{kStereoBase, 6, 2};  // bit 1 left, bit 0 right

inline constexpr int kAllOperators = 0xF;       // kKeyOnOperators with all four keyed
inline constexpr double kTotalLevelStepDb = 0.75;

// The DAC plays in place of channel 6 (5 counted from 0); its bytes are unsigned, silence the midpoint.
inline constexpr int kDacChannel = 5;
inline constexpr std::uint8_t kDacMidpoint = 0x80;

// A channel plays at F-number x clock / (144 x 2^(21 - block)) Hz: a sample every 144 clocks,
// the phase adding F-number x 2^block / 2 a sample and wrapping at 2^20.
inline constexpr int kFmClockDivider = 144;
inline constexpr int kFmBlockShift = 21;

// Operators 1-4 (index 0-3) in the order of their slots within a group: the chip numbers the
// slots 1, 3, 2, 4, so the second slot holds operator 3.
inline constexpr std::array<int, kOperators> kOperatorsBySlot = {0, 2, 1, 3};
// The register offset of operator 1-4 within a group, 4 a slot: 0, 8, 4, 12.
inline constexpr std::array<std::uint8_t, kOperators> kOperatorOffset = [] {
  std::array<std::uint8_t, kOperators> offsets{};
  for (int slot = 0; slot < kOperators; ++slot) offsets[kOperatorsBySlot[slot]] = static_cast<std::uint8_t>(4 * slot);
  return offsets;
}();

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

// One channel's patch: the registers that shape its sound (B0-B2's, and each operator's 30-9F),
// as a raw image read through the fields above. Ym2612Registers::patch takes one.
class Ym2612Patch {
 public:
  // The operator registers it holds, one from each group from 30 to 90, in that order.
  static constexpr int kOperatorRegisters = (kSsgEgBase - kDetuneMultipleBase) / kOperatorGroupSize + 1;

  // Whether a write to the channel register `reg` (one RegisterAt gives a channel) changes a patch.
  static constexpr bool Holds(std::uint8_t reg) {
    return (reg >= kDetuneMultipleBase && reg < kSsgEgBase + kOperatorGroupSize) ||
           (reg & 0xFC) == kFeedbackAlgorithmBase;
  }

  // Every register alike, the carriers' levels too.
  bool operator==(const Ym2612Patch&) const = default;

  int algorithm() const { return FieldOf(feedback_algorithm_, kAlgorithm); }
  int feedback() const { return FieldOf(feedback_algorithm_, kFeedback); }
  // Bits 0-3: the operators 1-4 heard by the algorithm.
  std::uint8_t carriers() const { return kCarrierMask[algorithm()]; }

  // Operator fields: `op` is 0-3 for operators 1-4.
  int multiple(int op) const { return Operator(op, kMultiple); }
  int detune(int op) const { return Operator(op, kDetune); }  // 0-3 up by that many steps, 4-7 down by 0-3
  int total_level(int op) const { return Operator(op, kTotalLevel); }
  int rate_scaling(int op) const { return Operator(op, kRateScaling); }
  int attack_rate(int op) const { return Operator(op, kAttackRate); }
  int amplitude_modulation(int op) const { return Operator(op, kAmplitudeModulation); }  // 1: the LFO's AM reaches it
  int decay_rate(int op) const { return Operator(op, kDecayRate); }
  int sustain_rate(int op) const { return Operator(op, kSustainRate); }
  int sustain_level(int op) const { return Operator(op, kSustainLevel); }
  int release_rate(int op) const { return Operator(op, kReleaseRate); }
  int ssg_eg(int op) const { return Operator(op, kSsgEg); }

  // The same sound, however loud: every register alike but the carriers' total levels, which
  // only set the channel's loudness.
  bool SoundsAs(const Ym2612Patch& other) const {
    if (feedback_algorithm_ != other.feedback_algorithm_) return false;
    for (int op = 0; op < kOperators; ++op)
      for (int i = 0; i < kOperatorRegisters; ++i) {
        const bool level_of_carrier = i == IndexOf(kTotalLevelBase) && (carriers() >> op & 1);
        if (!level_of_carrier && operators_[op][i] != other.operators_[op][i]) return false;
      }
    return true;
  }

  // A hash of what SoundsAs compares: patches that sound alike hash alike.
  std::size_t SoundHash() const {
    // FNV-1a over the bytes, a carrier's level taken as 0.
    std::uint64_t hash = 0xCBF29CE484222325u;
    const auto mix = [&hash](std::uint8_t byte) { hash = (hash ^ byte) * 0x100000001B3u; };
    mix(feedback_algorithm_);
    for (int op = 0; op < kOperators; ++op)
      for (int i = 0; i < kOperatorRegisters; ++i) {
        const bool level_of_carrier = i == IndexOf(kTotalLevelBase) && (carriers() >> op & 1);
        mix(level_of_carrier ? 0 : operators_[op][i]);
      }
    return static_cast<std::size_t>(hash);
  }

 private:
  friend class Ym2612Registers;

  static constexpr int IndexOf(std::uint8_t base) { return (base - kDetuneMultipleBase) / kOperatorGroupSize; }
  int Operator(int op, RegisterField field) const { return FieldOf(operators_[op][IndexOf(field.reg)], field); }

  std::uint8_t feedback_algorithm_ = 0;
  std::array<std::array<std::uint8_t, kOperatorRegisters>, kOperators> operators_{};
};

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
    if (keyed >= 0) keys_[keyed] = static_cast<std::uint8_t>(FieldOf(data, kKeyOnOperators));
    return {keyed, keyed >= 0};
  }

  // The route of a write to `reg` through port `bank` (0 or 1), for Move and Store. Every
  // address has one: port 1's below 30, the fourth of a group and B8-FF go where nothing reads
  // them, as harmless as ignoring them. A write with nothing to commit moves a byte that no
  // write stores to one that only such moves store: both stay 0, and a Store of it loads
  // nothing another write stored, which would make it wait for that write.
  static constexpr FmRoute RouteOf(int bank, std::uint8_t reg) {
    const FmRegister where = RegisterAt(bank, reg);
    FmRoute route{static_cast<std::uint16_t>(bank * kPortSize + reg), kZero, kSink};
    if (where.kind == FmRegisterKind::kFrequencyHigh) route.store = static_cast<std::uint16_t>(kLatches + where.channel);
    if (where.kind == FmRegisterKind::kFrequencyLow) {
      route.commit_from = static_cast<std::uint16_t>(kLatches + where.channel);
      route.commit_to = static_cast<std::uint16_t>(route.store + (kFrequencyHighBase - kFrequencyLowBase));
    }
    return route;
  }

  // A write by its route, without branching on its kind: whether the bytes it stores differ
  // from those there (for a latch's write, whether the latch does; the key on/off bits are
  // Write's). The differences are or-ed as bytes, with no || to branch on: whether a rewrite
  // changes anything is the least predictable.
  bool Move(FmRoute route, std::uint8_t data) {
    const std::uint8_t latched = image_[route.commit_from];
    const bool changed = ((image_[route.store] ^ data) | (image_[route.commit_to] ^ latched)) != 0;
    image_[route.commit_to] = latched;
    image_[route.store] = data;
    return changed;
  }
  // Move, when whether it changed anything is not asked.
  void Store(FmRoute route, std::uint8_t data) {
    image_[route.commit_to] = image_[route.commit_from];
    image_[route.store] = data;
  }

  // The registers that say what the channels play, as they stood when last looked at: the
  // total levels (40-4F), the frequency as committed (A0-A6), the algorithm (B0-B2) and the
  // outputs (B4-B6) of both ports, each group's bytes as in the image.
  class Played {
   public:
    explicit Played(const Ym2612Registers& chip) { chip.LookAt(*this); }

   private:
    friend class Ym2612Registers;
    std::array<std::uint64_t, 2 * 4> words_{};
  };
  // Bits 0-5: the channels whose registers that say what they play differ from `played`;
  // then `played` holds them as they are. A few words compared, for a look now and then in
  // place of a comparison at every write.
  std::uint32_t LookAt(Played& played) const {
    static constexpr std::array<int, 4> kGroups = {kTotalLevelBase, kTotalLevelBase + 8, kFrequencyLowBase,
                                                   kFeedbackAlgorithmBase};
    std::uint32_t changed = 0;
    for (int bank = 0; bank < 2; ++bank) {
      std::uint64_t differ = 0;
      for (int i = 0; i < 4; ++i) {
        std::uint64_t now = 0;
        std::memcpy(&now, &image_[bank * kPortSize + kGroups[i]], sizeof now);
        std::uint64_t& seen = played.words_[bank * 4 + i];
        differ |= now ^ seen;
        seen = now;
      }
      // Byte n of every word is slot n & 3 of its group: channel 0-2 of the port, or none.
      const auto by_slot = static_cast<std::uint32_t>(differ | differ >> 32);
      // Bit 7 of each byte: whether it is not 0; then bits 7, 15 and 23 brought together as
      // 0-2 by one multiplication (the bits it adds up never meet, so nothing carries).
      const std::uint32_t nonzero = (((by_slot & 0x7F7F7Fu) + 0x7F7F7Fu) | by_slot) & 0x808080u;
      changed |= ((nonzero >> 7) * 0x4081u >> 14 & 7u) << (3 * bank);
    }
    return changed;
  }

  // The channel 0-5 a key on/off byte names, -1 for the two codes that name none.
  static int KeyChannel(std::uint8_t data) {
    const int code = FieldOf(data, kKeyOnChannel);
    if (code == 3 || code == 7) return -1;
    return code < 3 ? code : code - 1;
  }

  // Bits 0-3: operators 1-4 keyed on, as the latest key on/off write for the channel left them.
  std::uint8_t keyed_operators(int channel) const { return keys_[channel]; }

  bool dac_enabled() const { return FieldOf(image_[kDacEnableRegister], kDacEnable) != 0; }

  // 0-2047, and the block 0-7.
  std::uint16_t f_number(int channel) const {
    return static_cast<std::uint16_t>(ChannelField(channel, kFNumberHigh) << 8 | Channel(channel, kFrequencyLowBase));
  }
  int block(int channel) const { return ChannelField(channel, kBlock); }
  // 0-31, what rate scaling reads: the block, then F-number bit 10, then bit 10 and any of bits
  // 9-7 set, or, with bit 10 clear, all three.
  int key_code(int channel) const {
    const int f = f_number(channel);
    const int f11 = f >> 10 & 1;
    const int low = (f >> 7) & 7;
    const int n3 = f11 != 0 ? (low != 0) : (low == 7);
    return block(channel) << 2 | f11 << 1 | n3;
  }
  int algorithm(int channel) const { return ChannelField(channel, kAlgorithm); }
  // Bit 1 left, bit 0 right.
  int outputs(int channel) const { return ChannelField(channel, kOutputs); }
  // Bits 0-3: the operators 1-4 heard by the channel's algorithm.
  std::uint8_t carriers(int channel) const { return kCarrierMask[algorithm(channel)]; }
  // `op` is 0-3 for operators 1-4.
  int total_level(int channel, int op) const {
    return FieldOf(Operator(channel, op, kTotalLevel.reg), kTotalLevel);
  }

  // The channel's patch as its registers stand; its other operator fields are read there.
  Ym2612Patch patch(int channel) const {
    Ym2612Patch patch;
    patch.feedback_algorithm_ = Channel(channel, kFeedbackAlgorithmBase);
    for (int op = 0; op < kOperators; ++op)
      for (int i = 0; i < Ym2612Patch::kOperatorRegisters; ++i)
        patch.operators_[op][i] = Operator(channel, op, static_cast<std::uint8_t>(kDetuneMultipleBase + i * kOperatorGroupSize));
    return patch;
  }

 private:

  // One image for all: port 0's registers at 0-255 (its globals below 30), port 1's at
  // 256-511, then the six channels' latched high bytes, then the two bytes a write with
  // nothing to commit moves (see RouteOf).
  static constexpr int kPortSize = 256;
  static constexpr int kLatches = 2 * kPortSize;
  static constexpr std::uint16_t kZero = kLatches + kFmChannels;
  static constexpr std::uint16_t kSink = kZero + 1;
  static constexpr int kImageSize = kSink + 1;
  static constexpr std::array<int, kFmChannels> kChannelOffset = {0, 1, 2, kPortSize, kPortSize + 1, kPortSize + 2};

  std::uint8_t Channel(int channel, std::uint8_t base) const { return image_[kChannelOffset[channel] + base]; }
  int ChannelField(int channel, RegisterField field) const { return FieldOf(Channel(channel, field.reg), field); }
  std::uint8_t Operator(int channel, int op, std::uint8_t base) const {
    return image_[kChannelOffset[channel] + base + kOperatorOffset[op]];
  }

  std::array<std::uint8_t, kImageSize> image_{};
  std::array<std::uint8_t, kFmChannels> keys_{};
};

}  // namespace korvane
