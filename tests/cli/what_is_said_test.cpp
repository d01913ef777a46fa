// What the command line says of what it did: its own outputs refused as logs, a VGM shorter than
// its header says, a loop offset outside the data, the written file's length, a bad --preview
// name, a preview into a FIFO, output commands into a closed standard output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "cli_runner.h"
#include "vgm_builder.h"

namespace korvane::cli_testing {
namespace {

using Strings = std::vector<std::string>;
using testing::VgmBuilder;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(OwnOutputs, AreNeverReadAsLogsByNameOrByContent) {
  const Bytes gym = ReadBytes(FixturePath("small-log.gym"));
  struct Case {
    const char* name;
    Bytes bytes;
    const char* cause;
  } cases[] = {
      // By name, whatever the bytes: a headerless GYM log's bytes under an output's name.
      {"song.svg", gym, "is named as an SVG picture (.svg), which a conversion writes, not as a log"},
      {"song.PNG", gym, "is named as a PNG image (.png)"},
      {"song FM 1 patch 1.tfi", gym, "is named as a TFI instrument (.tfi)"},
      {"song FM 1 patch 1.dmp", gym, "is named as a DefleMask preset (.dmp)"},
      {"song FM 1 patch 1.fui", gym, "is named as a Furnace instrument (.fui)"},
      {"song.opm", gym, "is named as a VOPM patch bank (.opm)"},
      {"song.wopn", gym, "is named as a WOPN patch bank (.wopn)"},
      {"song.sf2", gym, "is named as a SoundFont (.sf2)"},
      {"song.musicxml", gym, "is named as a MusicXML score (.musicxml)"},
      {"song.mxl", gym, "is named as a MusicXML score (.mxl)"},
      // By content, renamed as logs: each would convert as a headerless GYM log of no notes.
      {"svg.gym", Text("<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"), "is an SVG picture, not a log"},
      {"xml.gym", Text("<?xml version=\"1.0\"?><score-partwise/>"), "is an XML document, not a log"},
      {"opm.gym", Text("//MiOPMdrv sound bank Paramer Ver2002.04.22\r\n"), "is a VOPM patch bank, not a log"},
      {"wopn.vgm", Text(std::string("WOPN2-B2NK\0\2\0", 13)), "is a WOPN patch bank, not a log"},
      {"fui.gym", Text("FINS\xB4\0\0\0"), "is a Furnace instrument, not a log"},
      {"sf2.gym", Text(std::string("RIFF\4\0\0\0sfbk", 12)), "is a RIFF file, not a log"},
  };
  ScratchFolder folder;
  Strings args = {"-f", "-d", "out"};
  std::filesystem::create_directory(folder / "out");
  for (const Case& c : cases) {
    WriteBytes(folder / c.name, c.bytes);
    args.push_back(c.name);
  }
  AddFixture(folder, "small-log.gym", "real.gym");  // a headerless GYM log still converts
  args.push_back("real.gym");
  const CliRun run = RunCli(folder.path(), args);
  EXPECT_EQ(run.exit_status, 1);
  for (const Case& c : cases)
    EXPECT_NE(run.err.find("korvane-cli: " + std::string(c.name) + ": " + c.cause), std::string::npos)
        << c.name << ": " << run.err;
  EXPECT_EQ(AllEntries(folder).size(), std::size(cases) + 3) << "out/real.mid alone is written";
  EXPECT_EQ(ReadBytes(folder / "out/real.mid"), testing::kSmallLogMidi);
  // -i refuses them alike.
  const CliRun info = RunCli(folder.path(), {"-i", "song.svg"});
  EXPECT_EQ(info.exit_status, 1);
  EXPECT_NE(info.err.find("song.svg: is named as an SVG picture"), std::string::npos) << info.err;
}

TEST(Vgm, ShortDataAndAStrayLoopAreWarnings) {
  ScratchFolder folder;
  constexpr std::uint32_t kYm2612Clock = 7670453;
  VgmBuilder vgm;
  vgm.Field(0x2C, kYm2612Clock).Fm(0, 0x28, 0xF0).Wait(735).Fm(0, 0x28, 0x00).Wait(735).End();
  Bytes cut = vgm.Build();
  const std::size_t whole = cut.size();
  cut.resize(whole - 4);  // its last wait and end gone; the header still counts them
  WriteBytes(folder / "cut.vgm", cut);
  VgmBuilder looping;
  looping.Field(0x2C, kYm2612Clock).Fm(0, 0x28, 0xF0).Wait(735).End();
  looping.Field(0x1C, 0x00100000);  // a loop offset far past the file
  WriteBytes(folder / "loop.vgm", looping.Build());

  const CliRun run = RunCli(folder.path(), {"-q", "cut.vgm", "loop.vgm"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.err.find("korvane-cli: cut.vgm: warning: the file ends after " + std::to_string(whole - 4) +
                         " bytes, before the " + std::to_string(whole) + " its header gives"),
            std::string::npos) << run.err;
  EXPECT_NE(run.err.find("korvane-cli: loop.vgm: warning: the loop offset points to byte " +
                         std::to_string(0x1C + 0x00100000) + ", outside the commands"),
            std::string::npos) << run.err;
  EXPECT_TRUE(std::filesystem::exists(folder / "cut.mid"));
}

TEST(Report, GivesTheWrittenFilesLength) {
  ScratchFolder folder;
  AddFixture(folder, "genesis-song.vgz", "song.vgz");
  // 5,901,851 samples, the loop's last 167,686 + 0x1C bytes in; its length in samples from the
  // header: the log as logged, then the intro alone and three passes.
  const CliRun once = RunCli(folder.path(), {"-f", "--faithful", "song.vgz"});
  ASSERT_EQ(once.exit_status, 0) << once.err;
  EXPECT_NE(once.out.find("8029 frames (2:13.82)"), std::string::npos) << once.out;
  const CliRun intro = RunCli(folder.path(), {"-f", "--faithful", "--loops", "0", "song.vgz"});
  const CliRun thrice = RunCli(folder.path(), {"-f", "--faithful", "--loops", "3", "song.vgz"});
  EXPECT_EQ(intro.out.find("8029 frames"), std::string::npos) << intro.out;
  EXPECT_EQ(thrice.out.find("8029 frames"), std::string::npos) << thrice.out;
  EXPECT_LT(std::stoul(intro.out.substr(intro.out.find("events, ") + 8)), 8029u) << intro.out;
  EXPECT_GT(std::stoul(thrice.out.substr(thrice.out.find("events, ") + 8)), 8029u) << thrice.out;
}

TEST(Preview, BadNamesSayWhatIsWrongAndAFifoIsRefused) {
  ScratchFolder folder;
  AddFixture(folder, "small-log.gym", "song.gym");
  ASSERT_EQ(::mkfifo((folder / "pipe.svg").c_str(), 0600), 0);
  struct Case {
    Strings args;
    int exit_status;
    const char* message;
  } cases[] = {
      {{"--preview", ".png", "song.gym"}, 2, "--preview needs a name before its extension: \".png\" is a hidden file"},
      {{"--preview", "sub/.SVG", "song.gym"}, 2, "(write sub/roll.SVG, say)"},
      {{"--preview", "out/", "song.gym"}, 2, "--preview needs a file name, and \"out/\" names a folder"},
      // Opening it would wait for a reader, and its picture would go to whoever comes.
      {{"--preview", "pipe.svg", "song.gym"}, 1, "pipe.svg: is a FIFO, a device or a socket"},
  };
  const auto before = AllEntries(folder);
  for (const Case& c : cases) {
    const CliRun run = RunCli(folder.path(), c.args);
    EXPECT_EQ(run.exit_status, c.exit_status) << c.message << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(AllEntries(folder), before) << c.message << ": no MIDI file either";
  }
}

TEST(ClosedOutput, OutputCommandsFail) {
  ScratchFolder folder;
  AddFixture(folder, "small-log.gym", "song.gym");
  for (const Strings& args : {Strings{"--help"}, Strings{"--version"}, Strings{"-i", "song.gym"}}) {
    const CliRun run = RunCli(folder.path(), args, CliSetup{.closed = {1}});
    EXPECT_EQ(run.exit_status, 1) << args[0];
    EXPECT_NE(run.err.find("korvane-cli: standard output: is closed"), std::string::npos) << args[0] << ": " << run.err;
  }
}

}  // namespace
}  // namespace korvane::cli_testing
