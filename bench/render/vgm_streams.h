// A VGM log's DAC streams played out as the plain DAC writes they stand for, for gme_render.
#pragma once

#include <cstdint>
#include <vector>

namespace korvane::bench {

// `log` (an inflated VGM file) with each DAC stream command (0x90-0x95) on the YM2612's register
// 0x2A replaced by writes of that register (52 2A dd) at the stream's rate between the waits,
// the header's end, GD3 and loop offsets moved to match. Game_Music_Emu 0.6 knows no stream
// commands and loses its place in a log that has them. Empty when `log` is no VGM file or has
// no stream, or when it is cut short inside a command.
[[nodiscard]] std::vector<std::uint8_t> PlayOutDacStreams(const std::vector<std::uint8_t>& log);

}  // namespace korvane::bench
