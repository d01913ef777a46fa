// Patches as a WOPN bank: libOPNMIDI's OPN2 bank, which MIDI players that emulate the chip load.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chips/ym2612_registers.h"

namespace korvane::faithful {

inline constexpr std::size_t kWopnPrograms = 128;
inline constexpr std::size_t kWopnInstrumentSize = 69;

struct WopnInstrument {
  std::string name;  // at most 32 bytes are kept
  Ym2612Patch patch;
  std::uint8_t key = 0;  // on the drum bank, the note the drum sounds at (0-127)
};

// One melodic bank (the programs) and one drum bank (a drum a key, GM's channel 10).
struct WopnBank {
  std::string name;  // at most 32 bytes are kept
  std::array<std::optional<WopnInstrument>, kWopnPrograms> melodic;
  std::array<std::optional<WopnInstrument>, kWopnPrograms> drums;
};

// The file's bytes in the bank format's version 2: "WOPN2-B2NK" and a 0, the version (2,
// little-endian), the counts of melodic and drum banks (1 and 1) and the LFO register (0, off),
// each bank's name in 32 bytes with its bank-select LSB and MSB (0), then 128 instruments a
// bank, melodic first, 69 bytes each (numbers big-endian): the name in 32 bytes, the note
// offset (0), the drum's key, B0's byte, the LFO sensitivities (0: no part of a patch), per
// operator in register order its registers 30, 40, 50, 60, 70, 80 and 90, and how long a note
// sounds held and after its key-off, in ms, estimated from the carriers' envelopes (1-65,535;
// both 0 marks an empty place, which players skip).
std::vector<std::uint8_t> WopnBytes(const WopnBank& bank);

}  // namespace korvane::faithful
