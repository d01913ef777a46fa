// A patch as a Furnace instrument (.fui): the feature-block format ("FINS") that Furnace reads and writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chips/ym2612_registers.h"

namespace korvane::faithful {

// The version the file says it was written by: Furnace's format as of its version 200, whose FM
// block has no block byte yet (version 224 added one).
inline constexpr std::uint16_t kFuiVersion = 200;

// The file's bytes, little-endian: "FINS", the version, instrument type 1 (FM, OPN), then two
// features, each its code, the length of its data and the data: "NA", `name` as a string
// ending in 0, and "FM": the four operators on and counted, algorithm and feedback, the LFO's
// sensitivities (0: no part of a patch), the four-operator flag, then per operator in register
// order eight bytes: detune in Furnace's count (3 + the chip's -3..+3, 7 for its "-0") and
// multiple; total level; rate scaling and attack; amplitude modulation and decay; sustain rate
// (volume scaling left to Furnace: "auto"); sustain level and release; SSG-EG; 0 (the OPM's
// and OPL's fields). A name longer than a feature holds is cut.
std::vector<std::uint8_t> FuiBytes(const Ym2612Patch& patch, const std::string& name);

}  // namespace korvane::faithful
