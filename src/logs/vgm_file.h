// A VGM log's header and GD3 tags: where its commands lie and what it says about itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/result.h"
#include "logs/little_endian.h"
#include "logs/log_info.h"

namespace korvane {

// Every VGM header has at least these bytes, whatever its version.
inline constexpr std::size_t kVgmHeaderMinSize = 0x40;

// Whether `bytes` opens with "Vgm ".
bool HasVgmMagic(std::span<const std::uint8_t> bytes);

// Where a VGM file's commands lie, as absolute offsets in its (inflated) bytes.
struct VgmLayout {
  std::size_t data_start = 0;  // the first command
  // One past the last byte commands may use: the end the header declares when it is sane,
  // else the file's end; never past the file's end, and never past a GD3 block that follows
  // the commands (a log without an end command stops before its tags).
  std::size_t data_end = 0;
  // The loop's first command; empty when the header names no loop or one outside the data.
  std::optional<std::size_t> loop_offset;
  // The version field as stored (BCD: 0x150 is 1.50); the reserved commands 0x40-0x4E take
  // one operand before 1.60 and two from then on.
  std::uint32_t version = 0;
};

// Reads the header of the VGM file `file` (already inflated) into `info`: format kVgm, the
// version ("1.50"), the YM2612 and SN76489 clocks in Hz (0 when absent; the dual-chip and
// variant bits dropped), the rate, the total samples the header declares, and the GD3 tags
// (title, game and every non-empty text in `tags`). A damaged GD3 block loses only the tags:
// a warning in info.warnings says so. `name` names the file in errors: a header shorter than
// kVgmHeaderMinSize bytes, or commands said to start past the end of the file.
Result<VgmLayout> ParseVgm(std::span<const std::uint8_t> file, const std::string& name, LogInfo& info);

}  // namespace korvane
