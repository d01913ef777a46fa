// Unpacking a log's zlib or gzip stream, with a bound on what it may inflate to.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace korvane {

// Most bytes a packed stream may inflate to: 256 MiB.
inline constexpr std::uint64_t kMaxInflatedBytes = std::uint64_t{256} << 20;

// The first bytes of a gzip member.
bool HasGzipMagic(std::span<const std::uint8_t> bytes);

struct Inflated {
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> warnings;  // data after the stream, a declared size the stream does not have
};

// Inflates `packed`, a zlib or a gzip stream; a gzip file's members one after another, as gzip
// reads them. `declared` is the size the log's header promises (0: none), used to reserve room
// and checked against the result. `what` names the stream in messages ("the packed commands").
// Fails, naming `file`, on a damaged or cut-off stream or one inflating past kMaxInflatedBytes,
// which is found while inflating, never after.
Result<Inflated> Inflate(std::span<const std::uint8_t> packed, std::uint64_t declared, const std::string& file,
                         const std::string& what);

}  // namespace korvane
