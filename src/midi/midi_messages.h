// The MIDI messages, controllers and meta events both conversions write, from the MIDI 1.0
// standard and the Standard MIDI File format.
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
inline constexpr std::uint8_t kBankSelect = 0;       // the bank's high 7 bits
inline constexpr std::uint8_t kBankSelectFine = 32;  // its low 7 bits
inline constexpr std::uint8_t kPanController = 10;
inline constexpr std::uint8_t kExpressionController = 11;

// General MIDI's percussion channel, the tenth (9 counted from 0), and the drum both
// conversions give the DAC's samples (the faithful one its brightest).
inline constexpr std::uint8_t kPercussionChannel = 9;
inline constexpr std::uint8_t kClosedHiHat = 42;

// Meta events: FF, the type, the length, the data.
inline constexpr std::uint8_t kMetaEvent = 0xFF;
inline constexpr std::uint8_t kMetaText = 0x01;
inline constexpr std::uint8_t kMetaTrackName = 0x03;
inline constexpr std::uint8_t kMetaInstrumentName = 0x04;
inline constexpr std::uint8_t kMetaMarker = 0x06;
inline constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
inline constexpr std::uint8_t kMetaTempo = 0x51;
inline constexpr std::uint8_t kMetaTimeSignature = 0x58;

}  // namespace korvane::midi
