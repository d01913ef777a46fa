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
  // Only the first part's name is compared, since select_node returns a single match even when the
  // score lists more parts.
  EXPECT_EQ(std::string(document.select_node("/score-partwise/part-list/score-part/part-name").node().text().get()), "FM 1");

  // The folder still holds the first run's output, so the second run starts among existing files.
  // The upper-case extension must still choose the zipped form.
  const CliRun packed = RunCli(folder.path(), {"-f", "--faithful", "--score", "song.MXL", "song.gym"});
  ASSERT_EQ(packed.exit_status, 0) << packed.err;
  const Bytes zip = ReadBytes(folder.path() / "song.MXL");
  // Fewer than four bytes would put begin() + 4 past the end below.
  ASSERT_GE(zip.size(), 4u);
  // A zip file's first local header starts with these four bytes.
  EXPECT_EQ(Bytes(zip.begin(), zip.begin() + 4), (Bytes{'P', 'K', 3, 4}));
  // The list is exact: song.mid appears though neither command names it, and a leftover temporary
  // file would fail here.
  EXPECT_EQ(AllEntries(folder), (std::vector<std::string>{"song.MXL", "song.gym", "song.mid", "song.musicxml"}));
}

}  // namespace
}  // namespace korvane
