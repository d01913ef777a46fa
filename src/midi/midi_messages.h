// The MIDI channel messages and controllers both conversions send, from the MIDI 1.0 standard.
#pragma once

#include <cstdint>

namespace korvane::midi {

// Status bytes of channel messages; the low four bits are the channel, 0-15.
inline constexpr std::uint8_t kNoteOff = 0x80;
inline constexpr std::uint8_t kNoteOn = 0x90;
inline constexpr std::uint8_t kController = 0xB0;
inline constexpr std::uint8_t kProgramChange = 0xC0;
inline constexpr std::uint8_t kPitchBend = 0xE0;

// Controller numbers.
inline constexpr std::uint8_t kPanController = 10;
inline constexpr std::uint8_t kExpressionController = 11;

// General MIDI's percussion channel, the tenth (9 counted from 0).
inline constexpr std::uint8_t kPercussionChannel = 9;

}  // namespace korvane::midi
