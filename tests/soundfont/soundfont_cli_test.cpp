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

TEST(SoundFontCli, ForceReplacesAnOldOneWithTheLogsBank) {
  ScratchFolder folder;
  AddFixture(folder, "arrow-flash.gym", "song.gym");
  WriteBytes(folder.path() / "song.sf2", {'o', 'l', 'd'});
  const CliRun forced = RunCli(folder.path(), {"-f", "--faithful", "--soundfont", "song.sf2", "song.gym"});
  ASSERT_EQ(forced.exit_status, 0) << forced.err;
  testing::ReadBank bank;
  std::string error;
  EXPECT_TRUE(testing::ReadSoundFont(ReadBytes(folder.path() / "song.sf2"), bank, error)) << error;
  EXPECT_EQ(bank.name, "song");
  EXPECT_EQ(AllEntries(folder), (std::vector<std::string>{"song.gym", "song.mid", "song.sf2"}));
}

}  // namespace
}  // namespace korvane
