// Patches as an OPM bank: the text format of the VOPM synthesizer, which tools for the YM2151 and OPN chips read.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "chips/ym2612_registers.h"

namespace korvane::faithful {

struct OpmVoice {
  std::uint32_t number = 0;  // after "@:"
  std::string name;          // its control bytes become spaces, so that it stays one line
  Ym2612Patch patch;
};

// The bank's text, CR LF line ends: VOPM's comment header, then for each voice "@:number name",
// "LFO: 0 0 0 0 0", "CH: 192 FL CON 0 0 120 0" (both outputs, the feedback and algorithm,
// no LFO sensitivity, all four operators on, no noise), and its operators in the chip's order
// 1, 2, 3, 4 as VOPM names them M1, C1, M2, C2, each "AR D1R D2R RR D1L TL KS MUL DT1 DT2
// AMS-EN": detune as the chip counts it, DT2 0 (the OPN has none), AMS-EN 0 or 128. The YM2151
// has no SSG-EG: a patch's SSG-EG is not in the bank.
std::string OpmBank(std::span<const OpmVoice> voices);

}  // namespace korvane::faithful
