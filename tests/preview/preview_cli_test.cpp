// korvane-cli --preview, run as a process: the picture beside the MIDI file, through the same
// checks as the MIDI file.
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "conversion/convert_log.h"
#include "picture_decoding.h"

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

Bytes InMemory(const std::string& fixture, bool faithful) {
  testing::SilentStatus status;
  ConversionOptions options;
  if (faithful) options.faithful = FaithfulOptions{};
  auto converted = ConvertLog(testing::FixturePath(fixture), MidiTarget::Memory(), options, status);
  EXPECT_TRUE(converted);
  return converted ? converted->midi : Bytes{};
}

TEST(PreviewCli, WritesThePictureBesideTheMidiFile) {
  ScratchFolder folder;
  AddFixture(folder, "arrow-flash.gym", "song.gym");
  const CliRun png = RunCli(folder.path(), {"--faithful", "--preview", "song.png", "song.gym"});
  ASSERT_EQ(png.exit_status, 0) << png.err;
  // The MIDI file is the one the conversion makes without a picture.
  EXPECT_EQ(ReadBytes(folder.path() / "song.mid"), InMemory("arrow-flash.gym", true));
  const testing::PngImage image = testing::DecodePng(ReadBytes(folder.path() / "song.png"));
  EXPECT_EQ(image.fault, "");
  EXPECT_EQ(image.width, 1600);

  const CliRun svg = RunCli(folder.path(), {"-f", "--faithful", "--preview", "song.SVG", "song.gym"});
  ASSERT_EQ(svg.exit_status, 0) << svg.err;
  const Bytes document = ReadBytes(folder.path() / "song.SVG");
  const testing::XmlReading reading = testing::ReadXml(std::string(document.begin(), document.end()));
  EXPECT_EQ(reading.fault, "");
  EXPECT_EQ(reading.root.Find("g", "class", "track").size(), 9u);  // FM 1-6, PSG 1-2, PSG noise
  EXPECT_EQ(AllEntries(folder), (std::vector<std::string>{"song.SVG", "song.gym", "song.mid", "song.png"}));
}

TEST(PreviewCli, DrawsWhatGoesToStandardOutput) {
  ScratchFolder folder;
  AddFixture(folder, "arrow-flash.gym", "arrow-flash.gym");
  const CliRun run = RunCli(folder.path(), {"-o", "-", "--preview", "roll.svg", "arrow-flash.gym"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const Bytes midi = InMemory("arrow-flash.gym", false);
  EXPECT_EQ(Bytes(run.out.begin(), run.out.end()), midi);
  const Bytes document = ReadBytes(folder.path() / "roll.svg");
  const testing::XmlReading reading = testing::ReadXml(std::string(document.begin(), document.end()));
  ASSERT_EQ(reading.fault, "");
  // The classic file's one track names no song: the log's name titles the picture.
  bool titled = false;
  for (const auto* text : reading.root.Find("text")) titled = titled || text->text == "arrow-flash.gym";
  EXPECT_TRUE(titled);
}

TEST(PreviewCli, AnExistingPictureIsKeptWithoutForce) {
  ScratchFolder folder;
  AddFixture(folder, "small-log.gym", "song.gym");
  WriteBytes(folder.path() / "song.png", {'o', 'l', 'd'});
  const auto before = AllEntries(folder);
  const CliRun run = RunCli(folder.path(), {"--preview", "song.png", "song.gym"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("korvane-cli: song.png: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("already exists"), std::string::npos) << run.err;
  // Told before any work: no MIDI file either, and no temporary file left.
  EXPECT_EQ(AllEntries(folder), before);
  EXPECT_EQ(ReadBytes(folder.path() / "song.png"), (Bytes{'o', 'l', 'd'}));

  const CliRun forced = RunCli(folder.path(), {"-f", "--preview", "song.png", "song.gym"});
  ASSERT_EQ(forced.exit_status, 0) << forced.err;
  EXPECT_EQ(testing::DecodePng(ReadBytes(folder.path() / "song.png")).fault, "");
}

TEST(PreviewCli, RefusesPicturesItCannotWrite) {
  ScratchFolder folder;
  AddFixture(folder, "small-log.gym", "song.gym");
  const auto before = AllEntries(folder);
  struct Case {
    std::vector<std::string> args;
    int exit_status;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"--preview", "song.jpg", "song.gym"}, 2, "--preview needs a .svg or a .png file name, not \"song.jpg\""},
      {{"--preview", "a.svg", "song.gym", "song.gym"}, 2, "--preview names one picture, for one input only"},
      {{"-i", "--preview", "a.svg", "song.gym"}, 2, "nothing for --preview to show"},
      {{"--preview=", "song.gym"}, 2, "--preview= has no file name after the ="},
      {{"song.gym", "--preview"}, 2, "--preview needs a file name"},
      // The MIDI file's own name: one would replace the other.
      {{"-o", "out.svg", "--preview", "./out.svg", "song.gym"}, 2,
       "out.svg (the MIDI file of song.gym) and ./out.svg (the preview of song.gym) are one file"},
      {{"--preview", "missing/roll.png", "song.gym"}, 1, "missing/roll.png: "},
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
