// The patch files tried as a hostile user would: replaced only with -f, changed only by a
// conversion that succeeds, never two logs' at once, and written for any name a log may have.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "cli_runner.h"
#include "test_support.h"

namespace korvane::testing {
namespace {

using cli_testing::AddFixture;
using cli_testing::CliRun;
using cli_testing::RunCli;
using Files = std::map<std::string, Bytes>;

// Every entry of `folder` with its bytes.
Files FilesIn(const std::filesystem::path& folder) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files[entry.path().filename().string()] = ReadBytes(entry.path());
  return files;
}

// A log's patch files on their own, as one run with -f into a fresh folder makes them.
Files PatchesOf(const std::string& fixture, const std::string& name) {
  ScratchFolder folder;
  AddFixture(folder, fixture, name);
  std::filesystem::create_directory(folder / "p");
  const CliRun run = RunCli(folder.path(), {"--faithful", "--patches", "p", "-o", "x.mid", name});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return FilesIn(folder / "p");
}

class PatchFaults : public ::testing::Test {
 protected:
  PatchFaults() {
    AddFixture(folder_, "genesis-song.vgz", "song.vgz");
    std::filesystem::create_directory(folder_ / "p");
  }
  CliRun Run(std::vector<std::string> args, std::optional<rlim_t> limit = std::nullopt) {
    std::vector<std::string> all = {"--faithful", "--patches", "p"};
    all.insert(all.end(), args.begin(), args.end());
    return RunCli(folder_.path(), all, limit);
  }
  ScratchFolder folder_;
};

TEST_F(PatchFaults, AnExistingPatchFileIsReplacedOnlyWithForce) {
  ASSERT_EQ(Run({"-o", "first.mid", "song.vgz"}).exit_status, 0);
  const Files first = FilesIn(folder_ / "p");
  ASSERT_GT(first.size(), 1u);
  // Someone's own edit of a patch the song has: kept, and the new MIDI file not written either.
  const std::string edited = first.begin()->first;
  WriteBytes(folder_ / "p" / edited, {1, 2, 3});
  std::filesystem::permissions(folder_ / "p" / edited, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  Files before = FilesIn(folder_ / "p");

  const CliRun refused = Run({"-o", "second.mid", "song.vgz"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.err, "korvane-cli: p/" + edited + ": already exists; use -f to replace it\n");
  EXPECT_EQ(FilesIn(folder_ / "p"), before);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "second.mid"));

  const CliRun forced = Run({"-f", "-o", "second.mid", "song.vgz"});
  EXPECT_EQ(forced.exit_status, 0) << forced.err;
  EXPECT_EQ(FilesIn(folder_ / "p"), first);
  // The replaced file keeps the permission bits it was given.
  EXPECT_EQ(std::filesystem::status(folder_ / "p" / edited).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(PatchFaults, AFailedConversionChangesNoPatchFile) {
  // Old patch files under the names this song writes, and a disk that takes the patch files
  // but fails the MIDI file (a file may grow to 4 KiB: the patch files have 42 bytes, Sonic's
  // MIDI file 18 KB, under the 64 KiB that reach the disk only once it is committed).
  AddFixture(folder_, "sonic1.vgm", "sonic.vgm");
  ASSERT_EQ(Run({"-o", "first.mid", "sonic.vgm"}).exit_status, 0);
  for (auto& [name, bytes] : FilesIn(folder_ / "p")) WriteBytes(folder_ / "p" / name, {0xAA});
  const Files before = FilesIn(folder_ / "p");
  const CliRun failed = Run({"-f", "-o", "first.mid", "sonic.vgm"}, 4096);
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_EQ(failed.err, "korvane-cli: first.mid: cannot be written: the file would grow beyond the largest size allowed\n");
  EXPECT_EQ(FilesIn(folder_ / "p"), before);  // no temporary folder left either
}

// Two logs of one name write patch files of the same names into one folder: the second's would
// replace the first's, whose MIDI file then names the wrong instruments. Refused before any work.
TEST_F(PatchFaults, TwoLogsOfOneNameInOneFolderAreAUsageError) {
  std::filesystem::create_directories(folder_ / "a");
  std::filesystem::create_directories(folder_ / "b");
  AddFixture(folder_, "genesis-song.vgz", "a/song.vgz");
  AddFixture(folder_, "city-lights.vgm", "b/song.vgz");
  for (const char* force : {"-q", "-f"}) {
    const CliRun refused = Run({force, "-j", "8", "a/song.vgz", "b/song.vgz"});
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.err.rfind("korvane-cli: a/song.vgz and b/song.vgz would write patch files of the same names "
                                "in p", 0), 0u) << refused.err;
    EXPECT_EQ(FilesIn(folder_ / "p"), Files{});
    EXPECT_FALSE(std::filesystem::exists(folder_ / "a" / "song.mid"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "b" / "song.mid"));
  }
}

TEST_F(PatchFaults, ALogNameNearTheLimitStillHasItsPatchFiles) {
  // 240 bytes and a two-byte character across where the names are cut: the MIDI file's name
  // fits, " FM 1 patch 1.tfi" after it would not.
  const std::string stem = std::string(235, 'x') + "\xC3\xA9" + "yyy";
  AddFixture(folder_, "genesis-song.vgz", stem + ".vgz");
  const CliRun run = Run({stem + ".vgz"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const Files made = FilesIn(folder_ / "p");
  EXPECT_EQ(made.size(), PatchesOf("genesis-song.vgz", "song.vgz").size());
  for (const auto& [name, bytes] : made) {
    EXPECT_LE(name.size(), 255u) << name;
    EXPECT_TRUE(name.starts_with(std::string(235, 'x'))) << name;
    EXPECT_NE(name.find(" FM "), std::string::npos) << name;
    EXPECT_EQ(name.find("\xC3 FM"), std::string::npos) << "a character cut in two: " << name;
    EXPECT_EQ(bytes.size(), 42u) << name;
  }
}

}  // namespace
}  // namespace korvane::testing
