// What the fault tests share: a conversion as the programs run it, an old output that must
// survive, and hostile inputs made on the spot.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "test_support.h"

namespace korvane::testing {

// Converts the log at `input` into the MIDI file at `output` from a fresh FM state, as the
// convert command does: nothing is written unless the whole log converted.
Result<void> ConvertFile(const std::string& input, const std::string& output);

// A file of `size` bytes that holds zeros (as a hole, taking no disk) and then `tail`.
void WriteSparseFile(const std::filesystem::path& path, std::uint64_t size, const Bytes& tail = {});

// A compressed stream, zlib- or gzip-wrapped, of `zeros` zero bytes followed by `tail`.
enum class Wrapper { kZlib, kGzip };
Bytes Deflate(std::uint64_t zeros, const Bytes& tail, Wrapper wrapper);

// A GYMX log: the 428-byte header declaring `packed_size`, then `stream`.
Bytes GymxLog(std::uint32_t packed_size, const Bytes& stream);

// A folder with an old output file "song.mid" in it; a failed conversion must leave both exactly
// as they were: the same bytes, and no other entry (a temporary file, say) beside it.
class OldOutputTest : public ::testing::Test {
 protected:
  OldOutputTest();

  std::string Output() const { return (folder_ / "song.mid").string(); }
  void ExpectNothingLost() const;

  ScratchFolder folder_;
  ScratchFolder inputs_;  // inputs live apart, so the output folder holds only what a write left
  const Bytes old_output_;
  std::vector<std::string> entries_before_;
};

}  // namespace korvane::testing
