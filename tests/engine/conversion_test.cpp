// Whole conversions, from a log on disk to the MIDI file's bytes.
#include <gtest/gtest.h>

#include "conversion/gym_reader.h"
#include "midi/write_midi.h"
#include "test_support.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::FixturePath;
using testing::ReadBytes;
using testing::RecordingStatus;
using testing::ScratchFolder;
using testing::SilentStatus;

Bytes Convert(basKorvane& module, const std::string& in, const std::filesystem::path& out) {
  SilentStatus status;
  auto converted = ConvertGym(module, in, status);
  EXPECT_TRUE(converted) << converted.error().Message();
  auto written = WriteMidi(module.TrackData, out, status);
  EXPECT_TRUE(written) << written.error().Message();
  return ReadBytes(out);
}

TEST(Conversion, SmallLogGivesTheGoldenFile) {
  // The fixture: 01 A4 22, 01 A0 69, 01 28 F0, ten frames 00, 01 28 00.
  const Bytes expected = {
      0x4D, 0x54, 0x68, 0x64,  // "MThd"
      0x00, 0x00, 0x00, 0x06,  // header length 6
      0x00, 0x00,              // format 0
      0x00, 0x01,              // one track
      0x00, 0x1E,              // 30 ticks per quarter note
      0x4D, 0x54, 0x72, 0x6B,  // "MTrk"
      0x00, 0x00, 0x00, 0x10,  // 16 bytes of events
      0x00, 0x90, 0x00, 0x00,  // key-on, slot 0: first the previous note 0 off
      0x00, 0x90, 0x3B, 0x7F,  // then block 4, F-number 617 = note 59 on
      0x0A, 0x90, 0x3B, 0x00,  // key-off ten frames later
      0x00, 0xFF, 0x2F, 0x00,  // end of track
  };
  ScratchFolder folder;
  basKorvane module;
  EXPECT_EQ(Convert(module, FixturePath("small-log.gym"), folder / "small.mid"), expected);
}

TEST(Conversion, RealLogAndItsPackedTwinGiveTheSameFile) {
  ScratchFolder folder;
  basKorvane plain_module, packed_module;
  const Bytes plain = Convert(plain_module, FixturePath("arrow-flash.gym"), folder / "plain.mid");
  const Bytes packed = Convert(packed_module, FixturePath("arrow-flash-packed.gym"), folder / "packed.mid");
  EXPECT_EQ(packed, plain);
  ASSERT_GT(plain.size(), 26u);  // the log plays notes
  EXPECT_EQ(Bytes(plain.end() - 4, plain.end()), (Bytes{0x00, 0xFF, 0x2F, 0x00}));
  EXPECT_EQ(plain_module.Tags.song, "The Source of Evilness");
}

TEST(Conversion, OutputMayReplaceTheInput) {
  ScratchFolder folder;
  const auto path = folder / "song.gym";
  std::filesystem::copy_file(FixturePath("small-log.gym"), path);
  basKorvane module;
  const Bytes file = Convert(module, path, path);
  EXPECT_EQ(file.size(), 38u);
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"song.gym"});
}

TEST(Conversion, SecondConversionStartsFromTheFmStateTheFirstLeft) {
  ScratchFolder folder;
  basKorvane module;
  const Bytes first = Convert(module, FixturePath("small-log.gym"), folder / "a.mid");
  const Bytes second = Convert(module, FixturePath("small-log.gym"), folder / "b.mid");
  // Slot 0 still holds note 59 from the first log, so the key-on turns off 59, not 0; the
  // second track has its own length, not the sum of both.
  Bytes expected = first;
  expected[24] = 0x3B;
  EXPECT_EQ(second, expected);
}

TEST(Conversion, FailedConversionTouchesNoOutput) {
  ScratchFolder folder;
  const Bytes old = {1, 2, 3};
  testing::WriteBytes(folder / "out.mid", old);
  basKorvane module;
  RecordingStatus status;
  auto converted = ConvertGym(module, FixturePath("cut-off-write.gym"), status);
  ASSERT_FALSE(converted);
  EXPECT_EQ(converted.error().Message(),
            FixturePath("cut-off-write.gym") + ": register write at byte 7 is cut off by the end of the file (8 bytes)");
  EXPECT_EQ(ReadBytes(folder / "out.mid"), old);
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.mid"});
}

}  // namespace
}  // namespace korvane
