// Loading a .gym log: a headerless command stream, or one behind a GYMX header, packed or not.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace korvane {

inline constexpr std::size_t kGymxHeaderSize = 428;
// Largest command stream inflated from a packed log (256 MiB).
inline constexpr std::uint64_t kMaxPackedGymBytes = std::uint64_t{256} << 20;

// What a GYMX header tells about the log; all empty and 0 for a headerless file.
struct GymTags {
  bool has_header = false;
  std::string song;
  std::string game;
  std::string publisher;
  std::string emulator;
  std::string dumper;
  std::string comment;
  std::uint32_t loop_start = 0;   // in frames; 0 = no loop
  std::uint32_t packed_size = 0;  // declared inflated size; 0 = commands stored as they are
};

struct GymFile {
  std::vector<std::uint8_t> commands;
  GymTags tags;
};

// Splits a file's bytes into tags and command stream, inflating a packed stream with zlib.
// `file` names the file in errors: a damaged GYMX header, a declared or actual inflated size
// above kMaxPackedGymBytes, a damaged or cut-off compressed stream.
Result<GymFile> ParseGym(std::vector<std::uint8_t> bytes, const std::string& file);

// Only the tags, for showing a log's titles without converting it: reads no more than the header.
Result<GymTags> ReadGymTags(const std::string& path);

}  // namespace korvane
