// Which General MIDI drum (channel 10) plays each PSG noise kind and each DAC sample.
#pragma once

#include <cstdint>
#include <vector>

#include "faithful/voice_timeline.h"

namespace korvane::faithful {

// The drum of a noise kind: white noise by rate (0-2 fastest to slowest, 3 following tone 3)
// 44 pedal hi-hat, 40 electric snare, 39 hand clap, 46 open hi-hat; periodic noise, a low buzz,
// 48, 45, 41 and 43, toms from high to low. None of them is a note a DAC sample gets.
std::uint8_t NoiseDrumNote(bool white, int rate);

// One drum note per entry of `samples`. Samples with the same content share a note; distinct
// ones are ranked by brightness (midpoint crossings per byte; the shorter one first among
// equals): the dullest gets the kick (36), the brightest the closed hi-hat (42), the middle one
// the snare (38), and the rest, from the dull end, 49, 51, 37, 50, 47, 56, 52, 55, 57, 53, 35,
// 54, 60-81 in turn, round again past the last.
std::vector<std::uint8_t> DacDrumNotes(const std::vector<DacSample>& samples);

}  // namespace korvane::faithful
