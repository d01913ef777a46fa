// What the command line counts for each conversion in sharing memory between those at once.
#include "cli/memory_budget.h"

#include <gtest/gtest.h>

#include "hostile_inputs.h"
#include "test_support.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::Deflate;
using testing::Wrapper;

Bytes Joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A classic conversion streams what the file inflates to; the faithful one holds a packed or
// gzipped log inflated whole and counts its commands: what a header or trailer declares where
// the file's size allows it, else the most the size allows. Nothing is inflated to tell.
TEST(LogFootprint, TheFileAndForTheFaithfulConversionWhatItsCommandsInflateTo) {
  testing::ScratchFolder folder;
  const Bytes commands(1000, 0x00);
  const Bytes gzipped = Deflate(0, commands, Wrapper::kGzip);
  const Bytes packed = testing::GymxLog(5, Deflate(0, commands, Wrapper::kZlib));  // declares 5
  // The trailer of a gzip file is its last member's: an empty member last says 0 bytes.
  const Bytes empty_last = Joined(gzipped, Deflate(0, {}, Wrapper::kGzip));
  Bytes huge_trailer = gzipped;  // declares 16 MiB, past what its few bytes could inflate to
  huge_trailer[huge_trailer.size() - 4] = 0;
  huge_trailer[huge_trailer.size() - 3] = 0;
  huge_trailer[huge_trailer.size() - 2] = 0;
  huge_trailer[huge_trailer.size() - 1] = 1;
  const Bytes bomb = Deflate(std::uint64_t{300} << 20, {}, Wrapper::kGzip);  // past the 256 MiB bound
  constexpr std::uint64_t k = kFaithfulBytesPerCommandByte;
  struct Case {
    const char* name;
    Bytes file;
    std::uint64_t held;      // held inflated besides the file
    std::uint64_t commands;  // what the faithful conversion is counted for
  } cases[] = {
      {"headerless: the file is its commands", commands, 0, 1000},
      {"GYMX, packed: what its header declares", packed, 5, 5},
      {"gzip: what its trailer declares", gzipped, 1000, 1000},
      {"gzip whose last member is empty: 0", empty_last, 0, 0},
      {"gzip declaring more than its size allows: 1,032 a byte", huge_trailer, 1032 * huge_trailer.size(),
       1032 * huge_trailer.size()},
      {"a bomb: the bound", bomb, std::uint64_t{256} << 20, std::uint64_t{256} << 20},
  };
  for (const Case& c : cases) {
    testing::WriteBytes(folder / "log", c.file);
    EXPECT_EQ(LogFootprint((folder / "log").string(), false), c.file.size()) << c.name;
    EXPECT_EQ(LogFootprint((folder / "log").string(), true), c.file.size() + c.held + k * c.commands) << c.name;
  }
  EXPECT_EQ(LogFootprint((folder / "absent").string(), false), 0u);
  EXPECT_EQ(LogFootprint((folder / "absent").string(), true), 0u);
}

TEST(LogFootprint, WhatCannotBeMeasuredWithoutReadingItIsTheLargest) {
  // A pipe would be read here and lost to the conversion; a /proc file says 0 bytes.
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  for (const char* path : {"/proc/self/cmdline", "/dev/stdin"}) {
    EXPECT_GE(LogFootprint(path, false), kGiB) << path;
    EXPECT_GE(LogFootprint(path, true), kGiB * 20) << path;
  }
}

}  // namespace
}  // namespace korvane
