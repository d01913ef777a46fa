// What the fault tests share: a conversion as the programs run it, and an old output that must
// survive every failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "hostile_inputs.h"
#include "test_support.h"

namespace korvane::testing {

// Converts the log at `input` into the MIDI file at `output` from a fresh FM state, as the
// convert command does: nothing is written unless the whole log converted.
Result<void> ConvertFile(const std::string& input, const std::string& output);

// A log of `keys` key-ons and key-offs of slot 0, one frame apart: 7 bytes and 3 channel
// events (the note before it off, the note on, then off) each.
Bytes KeyLog(int keys);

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
