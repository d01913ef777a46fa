// Outputs held against every input and every other output before any work: a clash is a usage
// error naming both, with or without -f, and nothing on disk changes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>

#include "conversion/output_clash.h"
#include "cli_runner.h"

namespace korvane::cli_testing {
namespace {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// Every file below `folder` with its bytes, to show that nothing changed.
std::map<std::string, Bytes> Contents(const ScratchFolder& folder) {
  // Keyed by the path relative to the folder, so two snapshots are equal only when they hold the
  // same entries with the same bytes: an added, removed or rewritten file makes them differ.
  std::map<std::string, Bytes> contents;
  for (const std::string& entry : AllEntries(folder)) {
    const fs::path path = folder.path() / entry;
    // symlink_status looks at the link itself. A symlink is therefore listed with no bytes, as a
    // folder is, and one that leads to no file is never opened for reading.
    if (fs::is_regular_file(fs::symlink_status(path))) contents[entry] = ReadBytes(path);
    else contents[entry] = {};
  }
  return contents;
}

// The cases share one folder for each setting of -f, which works only because a refused run leaves
// the folder as it was.
TEST(OutputClash, IsAUsageErrorNamingBothWithOrWithoutForce) {
  struct Case {
    const char* what;
    // Paths are relative to the scratch folder, where the command is run.
    Strings args;
    const char* message;  // standard error starts with "korvane-cli: " and this
  };
  // The outputs follow from the arguments: a log's MIDI file takes the log's name with .mid,
  // beside the log or in the -d folder. So "-d out a/song.gym z.gym" would write out/song.mid, and
  // z.gym is a symlink to that very file.
  const Case cases[] = {
      {"two logs of one name into one folder", {"-d", "out", "a/song.gym", "b/song.gym"},
       "out/song.mid (the MIDI file of a/song.gym) and out/song.mid (the MIDI file of b/song.gym) are one file"},
      {"a GYM and a VGM log of one name beside each other", {"song.gym", "song.vgm"},
       "song.mid (the MIDI file of song.gym) and song.mid (the MIDI file of song.vgm) are one file"},
      {"one log twice", {"-d", "out", "song.gym", "./song.gym"},
       "out/song.mid (the MIDI file of song.gym) and out/song.mid (the MIDI file of ./song.gym) are one file"},
      {"the log as its own output", {"-o", "song.gym", "song.gym"},
       "song.gym (the MIDI file of song.gym) is the log song.gym: a log is never an output"},
      {"another input as an output", {"-d", "out", "a/song.gym", "z.gym"},
       "out/song.mid (the MIDI file of a/song.gym) is the log z.gym"},
      {"the log through a hard link", {"-o", "hard.gym", "song.gym"},
       "hard.gym (the MIDI file of song.gym) is the log song.gym"},
      {"the log through a symlink", {"-o", "soft.gym", "song.gym"},
       "soft.gym (the MIDI file of song.gym) is the log song.gym"},
      {"an output through a symlink to another's", {"-d", "out", "a/song.gym", "x.gym"},
       "out/song.mid (the MIDI file of a/song.gym) and out/x.mid (the MIDI file of x.gym) are one file"},
      {"an output through a hard link to another's", {"-d", "out", "a/song.gym", "y.gym"},
       "out/song.mid (the MIDI file of a/song.gym) and out/y.mid (the MIDI file of y.gym) are one file"},
      {"a not yet made output through a symlink", {"-d", "new", "a/song.gym", "x.gym"},
       "new/song.mid (the MIDI file of a/song.gym) and new/x.mid (the MIDI file of x.gym) are one file"},
      {"the preview as the MIDI file", {"-o", "out.svg", "--preview", "./out.svg", "song.gym"},
       "out.svg (the MIDI file of song.gym) and ./out.svg (the preview of song.gym) are one file"},
      {"the preview as the log", {"--preview", "picture.svg", "song.gym"},
       "picture.svg (the preview of song.gym) is the log song.gym"},
      {"two logs' patch files", {"--faithful", "--patches", "p", "a/song.gym", "b/other.gym", "song.vgm"},
       "a/song.gym and song.vgm would write patch files of the same names in p"},
      {"the MIDI file as a patch bank", {"--faithful", "--patches", "p", "--patch-format", "opm", "-o", "p/song.opm", "song.gym"},
       "p/song.opm (the MIDI file of song.gym) is named as a patch file of song.gym in p"},
      // A patch file that song.vgm's conversion would write over, read as a log meanwhile.
      {"a log through a symlink to a patch file", {"--faithful", "--patches", "p", "song.vgm", "tfi-soft.gym"},
       "p/song FM 1 patch 1.tfi (a patch file of song.vgm) is the log tfi-soft.gym"},
      {"a log through a hard link to a patch file", {"--faithful", "--patches", "p", "tfi-hard.gym", "song.vgm"},
       "p/song FM 1 patch 1.tfi (a patch file of song.vgm) is the log tfi-hard.gym"},
  };
  for (const bool force : {false, true}) {
    ScratchFolder folder;
    for (const char* sub : {"a", "b", "out", "new", "p"}) fs::create_directory(folder / sub);
    for (const char* log : {"song.gym", "song.vgm", "a/song.gym", "b/song.gym", "b/other.gym", "x.gym", "y.gym"})
      AddFixture(folder, "small-log.gym", log);
    // Gives the cases that write to "out" a file already there, which the links x.mid and y.mid
    // below can reach.
    WriteBytes(folder / "out/song.mid", {'o', 'l', 'd'});
    // A hard link needs its target to exist, so this comes after the logs are added; a symlink
    // could be made before.
    fs::create_hard_link(folder / "song.gym", folder / "hard.gym");
    fs::create_symlink("song.gym", folder / "soft.gym");
    fs::create_symlink("song.gym", folder / "picture.svg");
    // A symlink's relative target counts from the link's own folder: this one leads to
    // out/song.mid, not to a song.mid at the top.
    fs::create_symlink("song.mid", folder / "out/x.mid");
    fs::create_hard_link(folder / "out/song.mid", folder / "out/y.mid");
    // With no file at the end there is no identity to compare, so the clash shows only if the link
    // is followed to the name new/song.mid.
    fs::create_symlink("song.mid", folder / "new/x.mid");  // leads to no file yet
    fs::create_symlink("out/song.mid", folder / "z.gym");
    // The name a patch file of song.vgm would get in p, so both links below make an input of
    // something the conversion would write.
    WriteBytes(folder / "p/song FM 1 patch 1.tfi", Bytes(42, 0x01));
    fs::create_symlink("p/song FM 1 patch 1.tfi", folder / "tfi-soft.gym");
    fs::create_hard_link(folder / "p/song FM 1 patch 1.tfi", folder / "tfi-hard.gym");
    // Taken after the last link is made and before the first run, since the setup itself must not
    // count as a change.
    const auto before = Contents(folder);
    for (const Case& c : cases) {
      Strings args = c.args;
      // Put in front, so that it cannot come between an option and its value, as in "-d out".
      if (force) args.insert(args.begin(), "-f");
      const CliRun run = RunCli(folder.path(), args);
      EXPECT_EQ(run.exit_status, 2) << c.what << (force ? " with -f: " : ": ") << run.err;
      // rfind from position 0 can match only at the start, so this tests for a prefix; whatever
      // follows the message is left open.
      EXPECT_EQ(run.err.rfind("korvane-cli: " + std::string(c.message), 0), 0u) << c.what << ": " << run.err;
      EXPECT_EQ(run.out, "") << c.what;
      EXPECT_EQ(Contents(folder), before) << c.what << ": nothing is written, whatever the clash";
    }
  }
}

// Outputs that only look alike are no clash: another folder, another name, another log's name.
TEST(OutputClash, OutputsOfTheirOwnAreNone) {
  ScratchFolder folder;
  for (const char* sub : {"a", "b", "p"}) fs::create_directory(folder / sub);
  for (const char* log : {"a/song.gym", "b/song.gym", "b/other.gym"}) AddFixture(folder, "small-log.gym", log);
  // One patch folder serves both logs, as the names of the patch files begin with the log's: song
  // and other.
  const CliRun run = RunCli(folder.path(), {"-q", "--faithful", "--patches", "p", "a/song.gym", "b/other.gym"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // The run before has left a/song.mid, which this one writes again, hence -f. The two song.mid
  // files share a name but not a folder.
  const CliRun beside = RunCli(folder.path(), {"-q", "-f", "a/song.gym", "b/song.gym"});
  EXPECT_EQ(beside.exit_status, 0) << beside.err;
  EXPECT_TRUE(fs::exists(folder / "a/song.mid") && fs::exists(folder / "b/song.mid"));
}

// FileKey: one file however reached; a file not made yet by the entry it would be.
TEST(FileKey, IsOneForOneFileHoweverReached) {
  ScratchFolder folder;
  fs::create_directory(folder / "sub");
  WriteBytes(folder / "sub/file", {1});
  fs::create_hard_link(folder / "sub/file", folder / "hard");
  fs::create_symlink("sub", folder / "linked");
  const std::string file = FileKey((folder / "sub/file").string());
  // Were every key empty, the comparisons below would hold without showing anything.
  EXPECT_FALSE(file.empty());
  // The first two differ only in spelling and the last goes through a linked folder, but "hard" is
  // a separate entry: resolving paths alone would not give it the same key.
  for (const char* same : {"sub/./file", "sub/../sub/file", "hard", "linked/file"})
    EXPECT_EQ(FileKey((folder / same).string()), file) << same;
  // Nothing makes sub/new, so its key has to come from the folder and the name. The folder is
  // still resolved, which is why linked/new gives the same key.
  const std::string absent = FileKey((folder / "sub/new").string());
  EXPECT_EQ(FileKey((folder / "linked/new").string()), absent);
  EXPECT_NE(absent, file);
  // "-" has the empty key, not that of a file called "-" in the current folder.
  EXPECT_EQ(FileKey("-"), "");
}

}  // namespace
}  // namespace korvane::cli_testing
