// Whole conversions, from a log on disk to the MIDI file's bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "conversion/convert_gym.h"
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
  ScratchFolder folder;
  basKorvane module;
  EXPECT_EQ(Convert(module, FixturePath("small-log.gym"), folder / "small.mid"), testing::kSmallLogMidi);
}

TEST(Conversion, RealLogAndItsPackedTwinGiveTheSameFile) {
  ScratchFolder folder;
  basKorvane plain_module, packed_module;
  const Bytes plain = Convert(plain_module, FixturePath("arrow-flash.gym"), folder / "plain.mid");
  const Bytes packed = Convert(packed_module, FixturePath("arrow-flash-packed.gym"), folder / "packed.mid");
  EXPECT_EQ(packed, plain);
  ASSERT_GT(plain.size(), 26u);  // the log plays notes
  EXPECT_EQ(Bytes(plain.end() - 4, plain.end()), (Bytes{0x00, 0xFF, 0x2F, 0x00}));
  EXPECT_EQ(plain_module.Info.title, "The Source of Evilness");
}

TEST(Conversion, OutputMayReplaceTheInput) {
  ScratchFolder folder;
  const auto path = folder / "song.gym";
  std::filesystem::copy_file(FixturePath("small-log.gym"), path);
  basKorvane module;
  // The log is read whole before the file is replaced: the MIDI file is the log's own.
  EXPECT_EQ(Convert(module, path, path), testing::kSmallLogMidi);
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

TEST(Conversion, LogReadFromAPipe) {
  // A pipe has no size to read by: the reader takes what comes until the writer closes it.
  ScratchFolder folder;
  const auto fifo = folder / "log.gym";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { testing::WriteBytes(fifo, ReadBytes(FixturePath("small-log.gym"))); });
  basKorvane module;
  const Bytes file = Convert(module, fifo.string(), folder / "out.mid");
  writer.join();
  EXPECT_EQ(file, testing::kSmallLogMidi);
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
