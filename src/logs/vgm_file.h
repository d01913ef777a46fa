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
// The fields that 1.71 defines end here; longer headers hold nothing read.
inline constexpr std::size_t kVgmHeaderMaxSize = 0x100;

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
  // The chips whose clock the header gives, as vgm::NamedChips finds them (bit n: chip n).
  std::uint64_t named_chips = 0;
};

// A GD3 block's head: "Gd3 ", a version, the length of the texts that follow it.
inline constexpr std::size_t kGd3HeaderSize = 12;
// The longest GD3 texts read; honest tags take a few KiB, and a longer block loses its tags.
inline constexpr std::size_t kMaxGd3Bytes = std::size_t{1} << 20;

// Where the GD3 block of the VGM whose first kVgmHeaderMinSize bytes are `head` starts, counted
// from the file's start; empty when the header names none.
std::optional<std::uint64_t> VgmGd3Offset(std::span<const std::uint8_t> head);

// How many of the GD3 block's bytes ParseVgm reads, once its head `gd3_head` (kGd3HeaderSize
// bytes) is known: the head and its texts, as far as kMaxGd3Bytes.
std::size_t Gd3BytesRead(std::span<const std::uint8_t> gd3_head);

// Reads the header of the VGM file `file` (already inflated) into `info`: format kVgm, the
// version ("1.50"), the YM2612 and SN76489 clocks in Hz (0 when absent; the dual-chip and
// variant bits dropped), the rate, the total samples the header declares, and the GD3 tags
// (title, game and every non-empty text in `tags`). A damaged GD3 block loses only the tags:
// a warning in info.warnings says so. `name` names the file in errors: a header shorter than
// kVgmHeaderMinSize bytes, or commands said to start past the end of the file.
Result<VgmLayout> ParseVgm(std::span<const std::uint8_t> file, const std::string& name, LogInfo& info);

// The same for a file that is not held whole, such as one inflated a piece at a time: `head`
// is its first kVgmHeaderMaxSize bytes (all of it when shorter), `gd3` the bytes from
// VgmGd3Offset on as far as Gd3BytesRead asks (or the file has), `file_size` its length.
Result<VgmLayout> ParseVgm(std::span<const std::uint8_t> head, std::span<const std::uint8_t> gd3,
                           std::uint64_t file_size, const std::string& name, LogInfo& info);

}  // namespace korvane
