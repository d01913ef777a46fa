// korvane-cli --score, run as a process: the score beside the MIDI file, through the same checks
// as the MIDI file.
#include <gtest/gtest.h>

#include <pugixml.hpp>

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

TEST(ScoreCli, WritesTheScoreBesideTheMidiFile) {
  ScratchFolder folder;
  AddFixture(folder, "arrow-flash.gym", "song.gym");
  const CliRun run = RunCli(folder.path(), {"--faithful", "--score", "song.musicxml", "song.gym"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const Bytes score = ReadBytes(folder.path() / "song.musicxml");
  pugi::xml_document document;
  ASSERT_TRUE(document.load_buffer(score.data(), score.size()));
  EXPECT_EQ(std::string(document.select_node("/score-partwise/part-list/score-part/part-name").node().text().get()), "FM 1");

  const CliRun packed = RunCli(folder.path(), {"-f", "--faithful", "--score", "song.MXL", "song.gym"});
  ASSERT_EQ(packed.exit_status, 0) << packed.err;
  const Bytes zip = ReadBytes(folder.path() / "song.MXL");
  ASSERT_GE(zip.size(), 4u);
  EXPECT_EQ(Bytes(zip.begin(), zip.begin() + 4), (Bytes{'P', 'K', 3, 4}));
  EXPECT_EQ(AllEntries(folder), (std::vector<std::string>{"song.MXL", "song.gym", "song.mid", "song.musicxml"}));
}

TEST(ScoreCli, AnExistingScoreIsKeptWithoutForce) {
  ScratchFolder folder;
  AddFixture(folder, "small-log.gym", "song.gym");
  WriteBytes(folder.path() / "song.musicxml", {'o', 'l', 'd'});
  const auto before = AllEntries(folder);
  const CliRun run = RunCli(folder.path(), {"--faithful", "--score", "song.musicxml", "song.gym"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("korvane-cli: song.musicxml: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("already exists"), std::string::npos) << run.err;
  // Told before any work: no MIDI file either, and no temporary file left.
  EXPECT_EQ(AllEntries(folder), before);
  EXPECT_EQ(ReadBytes(folder.path() / "song.musicxml"), (Bytes{'o', 'l', 'd'}));
}

TEST(ScoreCli, RefusesScoresItCannotWrite) {
  ScratchFolder folder;
  AddFixture(folder, "small-log.gym", "song.gym");
  const auto before = AllEntries(folder);
  struct Case {
    std::vector<std::string> args;
    int exit_status;
    const char* message;
  };
  const std::vector<Case> cases = {
      // The classic file has no tracks, tempo or bars to lay a score out by.
      {{"--score", "a.musicxml", "song.gym"}, 2, "--score goes with --faithful"},
      {{"--faithful", "--score", "a.musicxml", "song.gym", "song.gym"}, 2, "--score names one score, for one input only"},
      {{"--faithful", "--score", "song.xml", "song.gym"}, 2, "--score needs a .musicxml or a .mxl file name, not \"song.xml\""},
      {{"--faithful", "-i", "--score", "a.mxl", "song.gym"}, 2, "nothing for --score to write"},
      {{"--faithful", "song.gym", "--score"}, 2, "--score needs a file name"},
      // The preview's own name: one would replace the other.
      {{"--faithful", "--preview", "x.svg", "--score", "./x.svg", "song.gym"}, 2, "--score needs a .musicxml"},
      {{"--faithful", "-o", "x.mxl", "--score", "./x.mxl", "song.gym"}, 2, "are one file"},
      {{"--faithful", "--score", "missing/a.mxl", "song.gym"}, 1, "missing/a.mxl: "},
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
