// korvane-cli --soundfont, run as a process: the SoundFont beside the MIDI file, through the same checks as the MIDI file.
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "sf2_reader.h"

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

TEST(SoundFontCli, WritesThePairAndKeepsAnOldFileWithoutForce) {
  ScratchFolder folder;
  AddFixture(folder, "arrow-flash.gym", "song.gym");
  WriteBytes(folder.path() / "song.sf2", {'o', 'l', 'd'});
  const auto before = AllEntries(folder);
  const CliRun kept = RunCli(folder.path(), {"--faithful", "--soundfont", "song.sf2", "song.gym"});
  EXPECT_EQ(kept.exit_status, 1);
  EXPECT_NE(kept.err.find("korvane-cli: song.sf2: "), std::string::npos) << kept.err;
  EXPECT_NE(kept.err.find("already exists"), std::string::npos) << kept.err;
  // Told before any work: no MIDI file either, and no temporary file left.
  EXPECT_EQ(AllEntries(folder), before);
  EXPECT_EQ(ReadBytes(folder.path() / "song.sf2"), (Bytes{'o', 'l', 'd'}));

  const CliRun forced = RunCli(folder.path(), {"-f", "--faithful", "--soundfont", "song.sf2", "song.gym"});
  ASSERT_EQ(forced.exit_status, 0) << forced.err;
  testing::ReadBank bank;
  std::string error;
  EXPECT_TRUE(testing::ReadSoundFont(ReadBytes(folder.path() / "song.sf2"), bank, error)) << error;
  EXPECT_EQ(bank.name, "song");
  EXPECT_EQ(AllEntries(folder), (std::vector<std::string>{"song.gym", "song.mid", "song.sf2"}));
}

TEST(SoundFontCli, RefusesWhatItCannotWrite) {
  ScratchFolder folder;
  AddFixture(folder, "small-log.gym", "song.gym");
  const auto before = AllEntries(folder);
  struct Case {
    std::vector<std::string> args;
    int exit_status;
    const char* message;
  };
  const std::vector<Case> cases = {
      // The classic conversion has no instruments of the song's own to hold.
      {{"--soundfont", "a.sf2", "song.gym"}, 2, "--soundfont goes with --faithful"},
      {{"--faithful", "--soundfont", "a.sf2", "song.gym", "song.gym"}, 2,
       "--soundfont names one SoundFont, for one input only"},
      {{"-i", "--faithful", "--soundfont", "a.sf2", "song.gym"}, 2, "nothing for --soundfont to hold"},
      {{"--faithful", "song.gym", "--soundfont"}, 2, "--soundfont needs a file name"},
      {{"--faithful", "--soundfont", "missing/a.sf2", "song.gym"}, 1, "missing/a.sf2: "},
      // The MIDI file's own name: one would replace the other.
      {{"--faithful", "-o", "out.sf2", "--soundfont", "out.sf2", "song.gym"}, 2, "are one file"},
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
