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

// Converts the fixture inside the test process, giving the bytes the command line's output is
// compared with. A failed conversion is recorded without stopping the test and yields an empty
// file.
Bytes InMemory(const std::string& fixture, bool faithful) {
  testing::SilentStatus status;
  ConversionOptions options;
  // Left unset, the option gives the classic single-track conversion, matching a run without
  // --faithful.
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

  // The first run left song.mid behind, so this one needs -f to write it again. The upper-case
  // extension must still select SVG.
  const CliRun svg = RunCli(folder.path(), {"-f", "--faithful", "--preview", "song.SVG", "song.gym"});
  ASSERT_EQ(svg.exit_status, 0) << svg.err;
  const Bytes document = ReadBytes(folder.path() / "song.SVG");
  const testing::XmlReading reading = testing::ReadXml(std::string(document.begin(), document.end()));
  EXPECT_EQ(reading.fault, "");
  EXPECT_EQ(reading.root.Find("g", "class", "track").size(), 9u);  // FM 1-6, PSG 1-2, PSG noise
  // The exact listing shows that the second run kept the first picture and that neither run left a
  // stray file. Names stand in byte order, so "song.SVG" comes before "song.gym".
  EXPECT_EQ(AllEntries(folder), (std::vector<std::string>{"song.SVG", "song.gym", "song.mid", "song.png"}));
}

TEST(PreviewCli, DrawsWhatGoesToStandardOutput) {
  ScratchFolder folder;
  AddFixture(folder, "arrow-flash.gym", "arrow-flash.gym");
  const CliRun run = RunCli(folder.path(), {"-o", "-", "--preview", "roll.svg", "arrow-flash.gym"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const Bytes midi = InMemory("arrow-flash.gym", false);
  // Standard output must hold the MIDI bytes and nothing else: a single status line printed there
  // would break the equality.
  EXPECT_EQ(Bytes(run.out.begin(), run.out.end()), midi);
  const Bytes document = ReadBytes(folder.path() / "roll.svg");
  const testing::XmlReading reading = testing::ReadXml(std::string(document.begin(), document.end()));
  ASSERT_EQ(reading.fault, "");
  // The classic file's one track names no song: the log's name titles the picture.
  bool titled = false;
  // The lane's own label has the form "track 1 ch N", so it cannot be mistaken for the title here.
  for (const auto* text : reading.root.Find("text")) titled = titled || text->text == "arrow-flash.gym";
  EXPECT_TRUE(titled);
}

TEST(PreviewCli, ForceReplacesAnOldPicture) {
  ScratchFolder folder;
  AddFixture(folder, "small-log.gym", "song.gym");
  // Three bytes are shorter than a PNG's eight-byte signature, so the decode below succeeds only
  // if the file was replaced. No song.mid exists yet, which leaves the picture as the one file -f
  // has to overwrite.
  WriteBytes(folder.path() / "song.png", {'o', 'l', 'd'});
  const CliRun forced = RunCli(folder.path(), {"-f", "--preview", "song.png", "song.gym"});
  ASSERT_EQ(forced.exit_status, 0) << forced.err;
  EXPECT_EQ(testing::DecodePng(ReadBytes(folder.path() / "song.png")).fault, "");
}

}  // namespace
}  // namespace korvane
