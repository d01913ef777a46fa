// The files korvane-cli writes beside a MIDI file (--preview, --score, --soundfont), run as a
// process: each through the same checks as the MIDI file, and all of them moved into place together.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli_runner.h"

namespace korvane {
namespace {

using cli_testing::AddFixture;
using cli_testing::AllEntries;
using cli_testing::CliRun;
using cli_testing::ReadBytes;
using cli_testing::RunCli;
using cli_testing::ScratchFolder;
using cli_testing::WriteBytes;
using testing::Bytes;

struct BesideOutput {
  const char* option;
  const char* file;
};
const BesideOutput kOutputs[] = {
    {"--preview", "song.png"},
    {"--score", "song.musicxml"},
    {"--soundfont", "song.sf2"},
};

TEST(BesideOutputs, AnExistingOneIsKeptWithoutForce) {
  for (const BesideOutput& output : kOutputs) {
    SCOPED_TRACE(output.option);
    ScratchFolder folder;
    AddFixture(folder, "small-log.gym", "song.gym");
    WriteBytes(folder.path() / output.file, {'o', 'l', 'd'});
    const auto before = AllEntries(folder);
    const CliRun run = RunCli(folder.path(), {"--faithful", output.option, output.file, "song.gym"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find(std::string("korvane-cli: ") + output.file + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("already exists"), std::string::npos) << run.err;
    // Told before any work: no MIDI file either, and no temporary file left.
    EXPECT_EQ(AllEntries(folder), before);
    EXPECT_EQ(ReadBytes(folder.path() / output.file), (Bytes{'o', 'l', 'd'}));
  }
}

// Opening one would wait for a reader, and what it holds would go to whoever comes.
TEST(BesideOutputs, AFifoIsRefusedForEach) {
  for (const BesideOutput& output : kOutputs) {
    SCOPED_TRACE(output.option);
    ScratchFolder folder;
    AddFixture(folder, "small-log.gym", "song.gym");
    ASSERT_EQ(::mkfifo((folder / output.file).c_str(), 0600), 0);
    const auto before = AllEntries(folder);
    const CliRun run = RunCli(folder.path(), {"-f", "--faithful", output.option, output.file, "song.gym"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find(std::string(output.file) + ": is a FIFO, a device or a socket"), std::string::npos)
        << run.err;
    EXPECT_EQ(AllEntries(folder), before);
  }
}

TEST(BesideOutputs, AllAreWrittenTogetherOrNoneIs) {
  ScratchFolder folder;
  AddFixture(folder, "arrow-flash.gym", "song.gym");
  const std::vector<std::string> all = {"--faithful", "--preview", "song.png", "--score", "song.musicxml",
                                        "--soundfont", "song.sf2", "song.gym"};
  const CliRun run = RunCli(folder.path(), all);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(AllEntries(folder),
            (std::vector<std::string>{"song.gym", "song.mid", "song.musicxml", "song.png", "song.sf2"}));
  // One of them kept by its owner: the others, the MIDI file among them, stay as they were too.
  WriteBytes(folder.path() / "song.musicxml", {'o', 'l', 'd'});
  const Bytes midi = ReadBytes(folder.path() / "song.mid");
  const Bytes soundfont = ReadBytes(folder.path() / "song.sf2");
  std::filesystem::remove(folder.path() / "song.png");
  const CliRun refused = RunCli(folder.path(), all);
  EXPECT_EQ(refused.exit_status, 1) << refused.err;
  EXPECT_EQ(AllEntries(folder), (std::vector<std::string>{"song.gym", "song.mid", "song.musicxml", "song.sf2"}));
  EXPECT_EQ(ReadBytes(folder.path() / "song.mid"), midi);
  EXPECT_EQ(ReadBytes(folder.path() / "song.sf2"), soundfont);
  EXPECT_EQ(ReadBytes(folder.path() / "song.musicxml"), (Bytes{'o', 'l', 'd'}));
}

TEST(BesideOutputs, RefusesWhatCannotBeWritten) {
  ScratchFolder folder;
  AddFixture(folder, "small-log.gym", "song.gym");
  const auto before = AllEntries(folder);
  struct Case {
    std::vector<std::string> args;
    int exit_status;
    const char* message;
  };
  const std::vector<Case> cases = {
      // The picture
      {{"--preview", "song.jpg", "song.gym"}, 2, "--preview needs a .svg or a .png file name, not \"song.jpg\""},
      {{"--preview", "a.svg", "song.gym", "song.gym"}, 2, "--preview names one picture, for one input only"},
      {{"-i", "--preview", "a.svg", "song.gym"}, 2, "nothing for --preview to show"},
      {{"--preview=", "song.gym"}, 2, "--preview= has no file name after the ="},
      {{"song.gym", "--preview"}, 2, "--preview needs a file name"},
      // The MIDI file's own name: one would replace the other.
      {{"-o", "out.svg", "--preview", "./out.svg", "song.gym"}, 2,
       "out.svg (the MIDI file of song.gym) and ./out.svg (the preview of song.gym) are one file"},
      {{"--preview", "missing/roll.png", "song.gym"}, 1, "missing/roll.png: "},
      // The score: the classic file has no tracks, tempo or bars to lay one out by.
      {{"--score", "a.musicxml", "song.gym"}, 2, "--score goes with --faithful"},
      {{"--faithful", "--score", "a.musicxml", "song.gym", "song.gym"}, 2, "--score names one score, for one input only"},
      {{"--faithful", "--score", "song.xml", "song.gym"}, 2, "--score needs a .musicxml or a .mxl file name, not \"song.xml\""},
      {{"--faithful", "-i", "--score", "a.mxl", "song.gym"}, 2, "nothing for --score to write"},
      {{"--faithful", "song.gym", "--score"}, 2, "--score needs a file name"},
      {{"--faithful", "--preview", "x.svg", "--score", "./x.svg", "song.gym"}, 2, "--score needs a .musicxml"},
      {{"--faithful", "-o", "x.mxl", "--score", "./x.mxl", "song.gym"}, 2, "are one file"},
      {{"--faithful", "--score", "missing/a.mxl", "song.gym"}, 1, "missing/a.mxl: "},
      // The SoundFont: the classic conversion has no instruments of the song's own to hold.
      {{"--soundfont", "a.sf2", "song.gym"}, 2, "--soundfont goes with --faithful"},
      {{"--faithful", "--soundfont", "a.sf2", "song.gym", "song.gym"}, 2,
       "--soundfont names one SoundFont, for one input only"},
      {{"-i", "--faithful", "--soundfont", "a.sf2", "song.gym"}, 2, "nothing for --soundfont to hold"},
      {{"--faithful", "song.gym", "--soundfont"}, 2, "--soundfont needs a file name"},
      {{"--faithful", "--soundfont", "missing/a.sf2", "song.gym"}, 1, "missing/a.sf2: "},
      {{"--faithful", "-o", "out.sf2", "--soundfont", "out.sf2", "song.gym"}, 2, "are one file"},
      {{"--faithful", "--score", "a.musicxml", "--soundfont", "./a.musicxml", "song.gym"}, 2, "are one file"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const CliRun run = RunCli(folder.path(), cases[i].args);
    EXPECT_EQ(run.exit_status, cases[i].exit_status) << "case " << i << ": " << run.err;
    EXPECT_NE(run.err.find(cases[i].message), std::string::npos) << "case " << i << ": " << run.err;
    EXPECT_EQ(AllEntries(folder), before) << "case " << i;
  }
}

}  // namespace
}  // namespace korvane
