// The entry point: whole files, its errors, the patch files it writes.
#include <gtest/gtest.h>

#include "conversion/convert_log.h"
#include "faithful/tfi_export.h"
#include "midi_reader.h"
#include "test_support.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::FixturePath;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::SilentStatus;
using testing::WriteBytes;

// The faithful file of the log at `path`, in memory.
Result<ConvertedLog> ConvertFaithfully(const std::string& path, const FaithfulOptions& options, StatusLine& status) {
  return ConvertLog(path, MidiTarget::Memory(), {.faithful = options}, status);
}

TEST(ConvertFaithfully, BadInputsAndOptionsFailNamingTheFile) {
  ScratchFolder folder;
  WriteBytes(folder / "empty.gym", {});
  struct Case {
    const char* why;
    std::string path;
    int bend_range;
    std::string cause_has;
    int loops = 1;
  };
  const Case cases[] = {
      {"the file is not there", (folder / "missing.gym").string(), 2, ""},
      {"a register write cut off by the end", FixturePath("cut-off-write.gym"), 2, ""},
      {"a bend range of 0", FixturePath("small-log.gym"), 0, "1 to 24"},
      {"a bend range of 25", FixturePath("small-log.gym"), 25, "1 to 24"},
      {"the loop written -1 times", FixturePath("small-log.gym"), 2, "0 to 100", -1},
      {"the loop written 101 times: a file a hundred songs long", FixturePath("small-log.gym"), 2, "0 to 100", 101},
  };
  for (const Case& c : cases) {
    SilentStatus status;
    FaithfulOptions options;
    options.bend_range = c.bend_range;
    options.loops = c.loops;
    auto converted = ConvertFaithfully(c.path, options, status);
    ASSERT_FALSE(converted) << c.why;
    EXPECT_EQ(converted.error().file, c.path) << c.why;
    EXPECT_NE(converted.error().cause.find(c.cause_has), std::string::npos) << c.why << ": " << converted.error().cause;
  }
  // An empty log is a log of nothing: the conductor alone.
  SilentStatus status;
  auto empty = ConvertFaithfully((folder / "empty.gym").string(), FaithfulOptions{}, status);
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_EQ(testing::ReadMidi(empty->midi).tracks.size(), 1u);
}

TEST(ConvertFaithfully, PackedTwinMakesTheSameFile) {
  SilentStatus status;
  auto plain = ConvertFaithfully(FixturePath("arrow-flash.gym"), FaithfulOptions{}, status);
  auto packed = ConvertFaithfully(FixturePath("arrow-flash-packed.gym"), FaithfulOptions{}, status);
  ASSERT_TRUE(plain && packed);
  EXPECT_EQ(plain->midi, packed->midi);
  EXPECT_EQ(plain->info.title, "The Source of Evilness");
  const auto file = testing::ReadMidi(plain->midi);
  EXPECT_EQ(file.format, 1);
  EXPECT_EQ(file.division, 480);
  EXPECT_EQ(file.track_names[0], "The Source of Evilness");
  // Arrow Flash plays all six FM voices, two PSG tones and the noise.
  for (const char* name : {"FM 1", "FM 6", "PSG 1", "PSG 2", "PSG noise"})
    EXPECT_NE(std::find(file.track_names.begin(), file.track_names.end(), name), file.track_names.end()) << name;
  std::uint64_t events = 0;
  for (const auto& track : file.tracks) events += track.size();
  EXPECT_EQ(plain->events, events);
}

TEST(ConvertFaithfully, PatchesGoToTfiFiles) {
  ScratchFolder folder;
  SilentStatus status;
  FaithfulOptions options;
  options.patches_folder = folder.path().string();
  auto converted = ConvertFaithfully(FixturePath("small-log.gym"), options, status);
  ASSERT_TRUE(converted) << converted.error().Message();
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"small-log FM 1 patch 1.tfi"}));
  // Every register zero but the detune, which TFI counts from 3.
  Bytes expected(42, 0);
  for (int op = 0; op < 4; ++op) expected[2 + 10 * op + 1] = 3;
  EXPECT_EQ(ReadBytes(folder / "small-log FM 1 patch 1.tfi"), expected);

  options.patches_folder = (folder / "missing" / "deeper").string();
  auto failed = ConvertFaithfully(FixturePath("small-log.gym"), options, status);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().file.find("missing"), std::string::npos);
}

}  // namespace
}  // namespace korvane
