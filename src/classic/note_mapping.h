// YM2612 block and F-number to MIDI note number, through a fixed table of semitone ranges.
#pragma once

#include <array>
#include <cstdint>

#include "chips/ym2612_registers.h"

namespace korvane {

// One channel's frequency registers and what FreqToNote derives from them.
struct ChannelFreq {
  std::uint8_t FreqHigh = 0;     // last write to 0xA4-0xA6: bits 5-3 block, 2-0 F-number bits 10-8
  std::uint8_t FreqLow = 0;      // last write to 0xA0-0xA2: F-number bits 7-0
  std::uint8_t Block = 0;        // 0-7, as of the latest FreqToNote
  std::int16_t PrevFNumber = 0;  // FNumber before the latest FreqToNote
  std::int16_t FNumber = 0;      // 0-2047, as of the latest FreqToNote
};

namespace detail {
// The semitone offset (0-32) of every F-number 0-2047.
extern const std::array<std::uint8_t, 2048> kOffsetOf;
}  // namespace detail

// Derives Block and FNumber from FreqHigh and FreqLow (keeping the old FNumber in PrevFNumber)
// and returns the note: block * 12 + the semitone offset of the F-number's range, 0 to 116.
inline std::uint8_t FreqToNote(ChannelFreq& Freq) {
  const auto block = static_cast<std::uint8_t>(FieldOf(Freq.FreqHigh, kBlock));
  Freq.PrevFNumber = Freq.FNumber;
  Freq.Block = block;
  Freq.FNumber = static_cast<std::int16_t>(FieldOf(Freq.FreqHigh, kFNumberHigh) * 256 + Freq.FreqLow);
  return static_cast<std::uint8_t>(block * 12 + detail::kOffsetOf[Freq.FNumber]);
}

}  // namespace korvane
