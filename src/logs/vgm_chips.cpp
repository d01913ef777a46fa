#include "logs/vgm_chips.h"

#include <algorithm>

#include "logs/little_endian.h"

namespace korvane::vgm {

namespace {

// --- The chips --------------------------------------------------------------------------
// By ChipId; the header field that holds each clock and the version that added the field
// (BCD). 0x10 held the YM2612's clock before 1.10, so it names a YM2413 only from then on.
constexpr std::uint8_t kOldYm2612ClockField = 0x10;
constexpr std::uint32_t kYm2612ClockVersion = 0x110;
struct ChipRow {
  std::string_view name;
  std::uint8_t clock_field;  // 0: none
  std::uint16_t since;
};
constexpr std::array<ChipRow, kChipCount> kChips = {{
    {"SN76489", 0x0C, 0x100},  {"YM2413", 0x10, 0x110},   {"YM2612", 0x2C, 0x100},  {"YM2151", 0x30, 0x110},
    {"Sega PCM", 0x38, 0x151}, {"RF5C68", 0x40, 0x151},   {"YM2203", 0x44, 0x151},  {"YM2608", 0x48, 0x151},
    {"YM2610", 0x4C, 0x151},   {"YM3812", 0x50, 0x151},   {"YM3526", 0x54, 0x151},  {"Y8950", 0x58, 0x151},
    {"YMF262", 0x5C, 0x151},   {"YMF278B", 0x60, 0x151},  {"YMF271", 0x64, 0x151},  {"YMZ280B", 0x68, 0x151},
    {"RF5C164", 0x6C, 0x151},  {"PWM", 0x70, 0x151},      {"AY8910", 0x74, 0x151},  {"Game Boy DMG", 0x80, 0x161},
    {"NES APU", 0x84, 0x161},  {"MultiPCM", 0x88, 0x161}, {"uPD7759", 0x8C, 0x161}, {"OKIM6258", 0x90, 0x161},
    {"OKIM6295", 0x98, 0x161}, {"K051649", 0x9C, 0x161},  {"K054539", 0xA0, 0x161}, {"HuC6280", 0xA4, 0x161},
    {"C140", 0xA8, 0x161},     {"K053260", 0xAC, 0x161},  {"Pokey", 0xB0, 0x161},   {"QSound", 0xB4, 0x161},
    {"SCSP", 0xB8, 0x171},     {"WonderSwan", 0xC0, 0x171}, {"VSU", 0xC4, 0x171},   {"SAA1099", 0xC8, 0x171},
    {"ES5503", 0xCC, 0x171},   {"ES5506", 0xD0, 0x171},   {"X1-010", 0xD8, 0x171},  {"C352", 0xDC, 0x171},
    {"GA20", 0xE0, 0x171},     {"second SN76489", 0, 0},  {"second YM2612", 0, 0},
}};

// Bit 30 of a clock asks for a second chip of the kind, bit 31 names a variant.
constexpr std::uint32_t kDualChipBit = 0x40000000;
constexpr std::uint32_t kClockMask = 0x3FFFFFFF;

// --- The commands -----------------------------------------------------------------------
// Which chip each command byte writes, from the format's command list: 0x5n and its second
// chip's 0xAn (0xA0 is the AY8910, whose second chip a bit of its operand selects), 0xBn,
// 0xCn and 0xDn with an operand that selects the chip where there are two.
constexpr std::array<ChipId, 256> CommandChips() {
  std::array<ChipId, 256> chips{};
  for (ChipId& chip : chips) chip = kNoChip;
  constexpr ChipId kFirstWrites[16] = {kNoChip, 0x01, kNoChip, kNoChip, 0x03, 0x06, 0x07, 0x07,
                                       0x08,    0x08, 0x09,    0x0A,    0x0B, 0x0F, 0x0C, 0x0C};
  for (int low = 0; low < 16; ++low) {
    chips[0x50 + low] = kFirstWrites[low];
    chips[0xA0 + low] = kFirstWrites[low];
  }
  chips[0x30] = kSecondSn76489;
  chips[0x3F] = kSecondSn76489;  // its Game Gear stereo
  chips[0xA0] = 0x12;
  chips[0xA2] = chips[0xA3] = kSecondYm2612;
  constexpr ChipId kB[16] = {0x05, 0x10, 0x11, 0x13, 0x14, 0x15, 0x16, 0x17,
                             0x18, 0x1B, 0x1D, 0x1E, 0x21, 0x23, 0x25, 0x28};
  for (int low = 0; low < 16; ++low) chips[0xB0 + low] = kB[low];
  constexpr ChipId kC[9] = {0x04, 0x05, 0x10, 0x15, 0x1F, 0x20, 0x21, 0x22, 0x26};
  for (int low = 0; low < 9; ++low) chips[0xC0 + low] = kC[low];
  constexpr ChipId kD[7] = {0x0D, 0x0E, 0x19, 0x1A, 0x1C, 0x24, 0x25};
  for (int low = 0; low < 7; ++low) chips[0xD0 + low] = kD[low];
  chips[0xE1] = 0x27;
  return chips;
}
constexpr std::array<ChipId, 256> kCommandChips = CommandChips();

std::uint64_t Bit(ChipId chip) { return std::uint64_t{1} << chip; }

}  // namespace

ChipId CommandChip(std::uint8_t command) { return kCommandChips[command]; }

ChipId StreamChip(std::uint8_t type) {
  const bool second = (type & kSecondChipBit) != 0;
  const ChipId chip = type & ~kSecondChipBit;
  if (chip > kLastStreamChip) return kNoChip;
  if (second && chip == kYm2612) return kSecondYm2612;
  if (second && chip == kSn76489) return kSecondSn76489;
  return chip;
}

std::uint64_t NamedChips(std::span<const std::uint8_t> head, std::size_t data_start, std::uint32_t version) {
  std::uint64_t named = 0;
  for (ChipId chip = 0; chip <= kLastStreamChip; ++chip) {
    const ChipRow& row = kChips[chip];
    const std::size_t field =
        chip == kYm2612 && version < kYm2612ClockVersion ? kOldYm2612ClockField : row.clock_field;
    // A field at or past the first command belongs to the commands.
    if (version < row.since || field + 4 > std::min(head.size(), data_start)) continue;
    const std::uint32_t clock = Le32(head, field);
    if ((clock & kClockMask) == 0) continue;
    named |= Bit(chip);
    if ((clock & kDualChipBit) == 0) continue;
    if (chip == kYm2612) named |= Bit(kSecondYm2612);
    if (chip == kSn76489) named |= Bit(kSecondSn76489);
  }
  return named;
}

std::string SkippedChipsWarning(std::uint64_t named, std::span<const std::uint64_t, kChipCount> skipped) {
  std::string list;
  for (ChipId chip = 0; chip < kChipCount; ++chip) {
    const bool genesis = chip == kYm2612 || chip == kSn76489;
    if (skipped[chip] == 0 && (genesis || (named & Bit(chip)) == 0)) continue;
    if (!list.empty()) list += ", ";
    list += kChips[chip].name;
    if (skipped[chip] == 0) {
      list += " (named by the header, no commands)";
    } else {
      const bool one = skipped[chip] == 1;
      list += " (" + std::to_string(skipped[chip]) + (genesis ? " stream command" : " command") + (one ? "" : "s") +
              (genesis ? " off its DAC" : "") + " skipped)";
    }
  }
  if (list.empty()) return {};
  return "not converted, as only the first YM2612 and SN76489 are: " + list;
}

}  // namespace korvane::vgm
