// korvane-cli's messages name the real cause, and find it before the work where they can: the
// folder rather than the file, the device rather than its size, the option rather than a
// missing input.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli_runner.h"
#include "fault_support.h"

namespace korvane::testing {
namespace {

using cli_testing::CliRun;
using cli_testing::CliSetup;
using cli_testing::RunCli;
using Names = std::vector<std::string>;

constexpr char kMoreHelp[] = "Run with --help for more information.\n";
constexpr uid_t kNobody = 65534;

class CliMessages : public ::testing::Test {
 protected:
  CliMessages() {
    WriteBytes(folder_ / "song.gym", ReadBytes(FixturePath("small-log.gym")));
    std::filesystem::create_directory(folder_ / "album");
    std::filesystem::create_directory_symlink("album", folder_ / "album-link");
  }
  ScratchFolder folder_;
};

TEST_F(CliMessages, EachNamesTheRealCause) {
  struct Case {
    Names args;
    std::string err;
  } cases[] = {
      {{"-o", "album-link", "song.gym"}, "korvane-cli: album-link: is a folder, not a file\n"},  // not "already exists"
      {{"-o", "x.mid", "/dev/zero"}, "korvane-cli: /dev/zero: is a device, not a log file\n"},  // not its size
      // The output's folder is looked at before the input is even opened.
      {{"-o", "nowhere/x.mid", "absent.gym"}, "korvane-cli: nowhere/x.mid: the folder nowhere does not exist\n"},
      {{"-x"}, std::string("korvane-cli: unknown option -x\n") + kMoreHelp},
      {{"-f", "-song.gym"},
       std::string("korvane-cli: unknown option -song.gym (an input whose name starts with a dash goes after --, "
                   "as in -- -song.gym)\n") + kMoreHelp},
      {{"--output=", "song.gym"},
       std::string("korvane-cli: --output= has no file name after the = (write --output=FILE, with no space)\n") +
           kMoreHelp},
      {{"-f"}, std::string("korvane-cli: no input given: name the logs to convert\n") + kMoreHelp},
      // The parser's own words were "Could not convert", "1 required FILE missing", "not in
      // range 1 to 24", and a next word taken as the folder of an empty --patches=.
      {{"--jobs", "abc", "song.gym"},
       std::string("korvane-cli: -j needs a whole number of files from 1 to 4294967295, not \"abc\"\n") + kMoreHelp},
      {{"song.gym", "--output"}, std::string("korvane-cli: --output needs a file name\n") + kMoreHelp},
      {{"--faithful", "--bend-range", "2.5", "song.gym"},
       std::string("korvane-cli: --bend-range needs a whole number of semitones from 1 to 24, not \"2.5\"\n") +
           kMoreHelp},
      {{"--faithful", "--patches=", "-f", "song.gym"},
       std::string("korvane-cli: --patches= has no folder name after the = (write --patches=DIR, with no space)\n") +
           kMoreHelp},
      {{"--faithful", "--patches", "", "song.gym"}, std::string("korvane-cli: --patches needs a folder name\n") + kMoreHelp},
      {{"--faithful", "--patches", ".", "--patch-format", "tfi,Y12", "song.gym"},
       std::string("korvane-cli: --patch-format: \"Y12\" is no patch format (one or more of tfi, dmp, fui, opm, "
                   "wopn, as tfi,dmp)\n") +
           kMoreHelp},
      {{"--faithful", "--patch-format", "dmp", "song.gym"},
       std::string("korvane-cli: --patch-format goes with --patches\n") + kMoreHelp},
      // A folder that every input would need is looked at before any of them is converted.
      {{"--faithful", "--patches", "nowhere", "song.gym"}, "korvane-cli: nowhere: the --patches folder does not exist\n"},
      {{"--faithful", "--patches", "song.gym", "song.gym"}, "korvane-cli: song.gym: the --patches folder is not a folder\n"},
      {{"-d", "nowhere", "song.gym"}, "korvane-cli: nowhere: the -d folder does not exist\n"},
  };
  for (const Case& c : cases) {
    const Names before = folder_.Entries();
    const CliRun run = RunCli(folder_.path(), c.args);
    EXPECT_EQ(run.err, c.err) << c.args[0];
    EXPECT_NE(run.exit_status, 0) << c.args[0];
    EXPECT_EQ(folder_.Entries(), before) << c.args[0];
  }
}

TEST_F(CliMessages, CausesFromTheSystemAndZlibAreInTheProgramsWords) {
  std::filesystem::create_symlink("loop.gym", folder_ / "loop.gym");
  // A zlib stream whose header asks for a preset dictionary (FLG 0xBB: FDICT), then its id.
  WriteBytes(folder_ / "dictionary.gym", GymxLog(10, {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00}));
  struct Case {
    Names args;
    std::string err;
  } cases[] = {
      // The system's own text was "Too many levels of symbolic links".
      {{"loop.gym"},
       "korvane-cli: loop.gym: cannot be opened: the path goes through too many symbolic links (a loop of them?)\n"},
      // zlib's was "damaged (bad data)".
      {{"dictionary.gym"},
       "korvane-cli: dictionary.gym: the packed commands cannot be unpacked: they were packed with a preset "
       "dictionary, which the log does not hold\n"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(folder_.path(), c.args);
    EXPECT_EQ(run.exit_status, 1) << c.args.back();
    EXPECT_EQ(run.err, c.err) << c.args.back();
  }
}

TEST_F(CliMessages, HelpThatCannotBePrintedFails) {
  const CliRun run = RunCli(folder_.path(), {"--help"}, CliSetup{.wrapper = {"sh", "-c", "exec \"$@\" >/dev/full", "sh"}});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "korvane-cli: standard output: cannot be written: the disk is full\n");
}

TEST_F(CliMessages, AFolderThatTakesNoFileIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as a user the folder refuses";
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((folder_ / "album").c_str(), 0555), 0);
  const CliRun run = RunCli(folder_.path(), {"-o", "album/out.mid", "song.gym"}, CliSetup{.user = kNobody});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "korvane-cli: album/out.mid: no file can be created in the folder album: permission denied\n");
}

// Runs korvane-cli with `args` in a private mount namespace where `mount` (a shell command run in
// the scratch folder) has been done first, then runs `after` there; its output is in `out`.
CliRun RunOnPrivateMount(const ScratchFolder& folder, const std::string& mount, const std::string& after,
                         const Names& args) {
  const std::string script = mount + " || exit 99; \"$@\"; status=$?; " + after + "; exit $status";
  return RunCli(folder.path(), args, CliSetup{.wrapper = {"unshare", "-m", "sh", "-c", script, "sh"}});
}

TEST_F(CliMessages, AReadOnlyOrFullDiskIsNamed) {
  std::filesystem::create_directory(folder_ / "disk");
  WriteBytes(folder_ / "long.gym", ReadBytes(FixturePath("arrow-flash.gym")));  // a 33 KB MIDI file
  if (RunOnPrivateMount(folder_, "mount -t tmpfs tmpfs disk", "true", {"--version"}).exit_status != 0)
    GTEST_SKIP() << "no private tmpfs: unshare -m and mount are not allowed here";

  const CliRun read_only =
      RunOnPrivateMount(folder_, "mount -t tmpfs -o ro tmpfs disk", "true", {"-o", "disk/out.mid", "song.gym"});
  EXPECT_EQ(read_only.exit_status, 1);
  EXPECT_EQ(read_only.err, "korvane-cli: disk/out.mid: no file can be created in the folder disk: the disk is read-only\n");

  // A 16 KB disk holding an old output: the write fails, the old file and nothing else is left.
  const CliRun full = RunOnPrivateMount(folder_, "mount -t tmpfs -o size=16k tmpfs disk && printf old > disk/out.mid",
                                        "ls -A disk; cat disk/out.mid", {"-f", "-q", "-o", "disk/out.mid", "long.gym"});
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_EQ(full.err, "korvane-cli: disk/out.mid: cannot be written: the disk is full\n");
  EXPECT_EQ(full.out, "out.mid\nold");
}

}  // namespace
}  // namespace korvane::testing
