// The sound chips a VGM log may name and write, and which of them this program converts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvane::vgm {

// A chip's number: the chip types of the DAC stream set-up (0x90), which follow the order of
// the header's clocks, then two that the format has no number for.
using ChipId = std::uint8_t;
inline constexpr ChipId kSn76489 = 0x00;
inline constexpr ChipId kYm2612 = 0x02;
inline constexpr ChipId kLastStreamChip = 0x28;  // GA20
inline constexpr ChipId kSecondSn76489 = 0x29;
inline constexpr ChipId kSecondYm2612 = 0x2A;
inline constexpr std::size_t kChipCount = 0x2B;
inline constexpr ChipId kNoChip = 0xFF;

// Bit 7 of a stream's chip type asks for the second chip of that type.
inline constexpr std::uint8_t kSecondChipBit = 0x80;

// The chip that the command byte writes, kNoChip for the commands that write no chip (waits,
// data, streams, reserved bytes), for those this program converts (0x50, 0x52, 0x53) and for
// the Game Gear's PSG stereo (0x4F), which many Genesis rips hold and a Genesis ignores. A
// second chip of a kind other than the Genesis's two counts as its kind.
ChipId CommandChip(std::uint8_t command);

// The chip that a stream set up for chip type `type` (0x90's tt) writes; kNoChip for types the
// format does not define.
ChipId StreamChip(std::uint8_t type);

// The chips, by ChipId, whose clock the VGM header `head` gives (as far as `head` and the
// commands' start at `data_start` allow), the Genesis's two and their second chips included,
// as a bit set: bit n for chip n.
std::uint64_t NamedChips(std::span<const std::uint8_t> head, std::size_t data_start, std::uint32_t version);

// The warning for what a log held that is not converted, or empty when there is nothing to say:
// each chip, other than the first YM2612 and SN76489, that `named` (a NamedChips set) holds or
// that `skipped` counts commands for (by ChipId), with its count; and the first YM2612's
// skipped stream commands, those of streams on other registers than its DAC.
std::string SkippedChipsWarning(std::uint64_t named, std::span<const std::uint64_t, kChipCount> skipped);

}  // namespace korvane::vgm
