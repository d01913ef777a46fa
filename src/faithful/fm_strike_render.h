// A way to hear an FM patch: one strike of it rendered by a chip's emulator, given to the faithful conversion by its caller.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "chips/ym2612_registers.h"

namespace korvane::faithful {

// The rate of a strike's points.
inline constexpr double kFmStrikeRate = 44100;

// One strike of `patch` at MIDI key `key` (0-120) as it sounds from its key-on, kFmStrikeRate
// mono points (a few hundred milliseconds), sweeping down an octave over its first frames if
// `falls`; empty when it cannot be rendered. An empty function renders nothing.
using FmStrikeRender = std::function<std::vector<std::int16_t>(const Ym2612Patch& patch, int key, bool falls)>;

}  // namespace korvane::faithful
