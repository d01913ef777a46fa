// What a stretch of register writes leaves in each chip, whatever the chip held before it: so
// that stretches of a log read apart can be joined into the registers as they stood at each
// stretch's start.
#pragma once

#include <array>
#include <cstdint>

#include "chips/sn76489_registers.h"
#include "chips/ym2612_registers.h"

namespace korvane {

// The YM2612's: each byte of its image as written, kept, or committed from a latch as the
// stretch found it.
class FmChanges {
 public:
  // As Ym2612Registers::Store by the same route.
  void Store(FmRoute route, std::uint8_t data) {
    const std::uint16_t from = source_[route.commit_from];
    source_[route.commit_to] = from == kKept ? route.commit_from : from;
    image_[route.commit_to] = image_[route.commit_from];
    image_[route.store] = data;
    source_[route.store] = kWritten;
  }
  // As Ym2612Registers::KeyOnOff.
  void KeyOnOff(std::uint8_t data) {
    image_[kKeyOnRegister] = data;
    source_[kKeyOnRegister] = kWritten;
    const int keyed = Ym2612Registers::KeyChannel(data);
    if (keyed < 0) return;
    keys_[keyed] = static_cast<std::uint8_t>(FieldOf(data, kKeyOnOperators));
    keyed_ |= 1u << keyed;
  }

  // `chip` as the stretch leaves it, from the registers it started with.
  void ApplyTo(Ym2612Registers& chip) const {
    const auto before = chip.image_;
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (source_[i] == kWritten) chip.image_[i] = image_[i];
      else if (source_[i] != kKept) chip.image_[i] = before[source_[i]];
    }
    for (int channel = 0; channel < kFmChannels; ++channel)
      if (keyed_ >> channel & 1) chip.keys_[channel] = keys_[channel];
  }

 private:
  static constexpr std::size_t kImageSize = Ym2612Registers::kImageSize;
  // Where each byte's value comes from: not changed, written in the stretch, or else the place
  // of the latch whose value at the stretch's start a commit moved there.
  static constexpr std::uint16_t kKept = UINT16_MAX;
  static constexpr std::uint16_t kWritten = UINT16_MAX - 1;
  std::array<std::uint8_t, kImageSize> image_{};
  std::array<std::uint16_t, kImageSize> source_ = [] {
    std::array<std::uint16_t, kImageSize> kept{};
    kept.fill(kKept);
    return kept;
  }();
  std::array<std::uint8_t, kFmChannels> keys_{};
  std::uint32_t keyed_ = 0;  // bit per channel: keyed on or off in the stretch
};

// The SN76489's: each register's bits set in the stretch, and the latch. Data bytes before the
// stretch's first latch byte go to the register latched before it: only the last counts.
class PsgChanges {
 public:
  void Write(std::uint8_t data) {
    const bool latch = (data & 0x80) != 0;
    if (!latch && !latched_) {
      unlatched_data_ = data;
      has_unlatched_data_ = true;
      return;
    }
    const int reg = latch ? (data >> 4) & 7 : latched_reg_;
    latched_ = true;
    latched_reg_ = reg;
    const Sn76489Registers::Bits& bits = Sn76489Registers::kBits[latch ? 0 : 1][reg];
    set_[reg] = static_cast<std::uint16_t>((set_[reg] & bits.keep) | ((data << bits.shift) & bits.set));
    keep_[reg] &= bits.keep;
  }

  void ApplyTo(Sn76489Registers& chip) const {
    if (has_unlatched_data_) chip.Write(unlatched_data_);
    for (int reg = 0; reg < 8; ++reg)
      chip.registers_[reg] = static_cast<std::uint16_t>((chip.registers_[reg] & keep_[reg]) | set_[reg]);
    if (latched_) chip.latched_ = latched_reg_;
  }

 private:
  std::array<std::uint16_t, 8> set_{};
  std::array<std::uint16_t, 8> keep_ = [] {
    std::array<std::uint16_t, 8> all{};
    all.fill(0x3FF);
    return all;
  }();
  bool latched_ = false;  // a latch byte came
  int latched_reg_ = 0;
  bool has_unlatched_data_ = false;
  std::uint8_t unlatched_data_ = 0;
};

}  // namespace korvane
