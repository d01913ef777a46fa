// Whole conversions through ConvertLog, from a log on disk to the MIDI file: its bytes, what the
// module keeps, and what becomes of the output when a conversion fails.
#include "conversion/convert_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "test_support.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::FixturePath;
using testing::ReadBytes;
using testing::RecordingStatus;
using testing::ScratchFolder;
using testing::SilentStatus;

// The window's conversion: from `module`'s FM state into the file at `out`.
Bytes Convert(basKorvane& module, const std::string& in, const std::filesystem::path& out) {
  SilentStatus status;
  auto converted = ConvertLog(in, MidiTarget::File(out), {}, status, &module);
  EXPECT_TRUE(converted) << converted.error().Message();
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
}

TEST(Conversion, ReportAndWhatTheModuleKeeps) {
  ScratchFolder folder;
  basKorvane module;
  SilentStatus status;
  auto converted = ConvertLog(FixturePath("arrow-flash.gym"), MidiTarget::File(folder / "a.mid"), {}, status, &module);
  ASSERT_TRUE(converted) << converted.error().Message();
  EXPECT_EQ(converted->info.title, "The Source of Evilness");
  EXPECT_GT(converted->events, 1000u);
  EXPECT_TRUE(converted->midi.empty());  // it went to the file
  // Only the FM state stays: the log is unmapped and the track's room let go.
  EXPECT_TRUE(module.GymData.empty());
  EXPECT_EQ(module.TrackData.size(), 0u);
  EXPECT_TRUE(module.TrackData.bytes().empty());
  EXPECT_TRUE(module.Info.title.empty());
  EXPECT_TRUE(std::any_of(module.Channels.begin(), module.Channels.end(), [](const FMChannel& c) { return c.Note != 0; }));

  // The same bytes when asked for in memory, from a fresh FM state.
  auto in_memory = ConvertLog(LogInput(ReadBytes(FixturePath("arrow-flash.gym")), "arrow-flash.gym"),
                              MidiTarget::Memory(), {}, status);
  ASSERT_TRUE(in_memory) << in_memory.error().Message();
  EXPECT_TRUE(in_memory->midi == ReadBytes(folder / "a.mid"));
  EXPECT_EQ(in_memory->events, converted->events);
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
  const std::string output = (folder / "out.mid").string();
  struct Case {
    const char* why;
    std::string input;
    bool replace;
    std::string message;
    bool read;  // whether the log was read before the failure
  } cases[] = {
      {"a register write cut off", FixturePath("cut-off-write.gym"), true,
       FixturePath("cut-off-write.gym") + ": register write at byte 7 is cut off by the end of the file (8 bytes)", true},
      {"an existing output, not to be replaced", FixturePath("small-log.gym"), false,
       output + ": already exists", false},
  };
  for (const Case& c : cases) {
    basKorvane module;
    RecordingStatus status;
    ConversionOptions options;
    options.replace = c.replace;
    auto converted = ConvertLog(c.input, MidiTarget::File(output), options, status, &module);
    ASSERT_FALSE(converted) << c.why;
    EXPECT_EQ(converted.error().Message(), c.message) << c.why;
    EXPECT_EQ(status.texts.empty(), !c.read) << c.why;
    EXPECT_EQ(ReadBytes(folder / "out.mid"), old) << c.why;
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.mid"}) << c.why;
    EXPECT_TRUE(module.GymData.empty()) << c.why;
  }
}

TEST(Conversion, OutputThatCannotBeWrittenIsToldBeforeTheLogIsRead) {
  ScratchFolder folder;
  const Bytes old(100, 0x55);
  testing::WriteBytes(folder / "old.mid", old);
  std::filesystem::create_directory(folder / "sub.mid");
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {(folder / "none" / "x.mid").string(),
       (folder / "none" / "x.mid").string() + ": the folder " + (folder / "none").string() + " does not exist"},
      {(folder / "sub.mid").string(), (folder / "sub.mid").string() + ": is a folder, not a file"},
      {(folder / "old.mid" / "x.mid").string(),
       (folder / "old.mid" / "x.mid").string() + ": " + (folder / "old.mid").string() + " is not a folder"},
      {"", "(no name): no output file was given"},
  };
  for (const bool faithful : {false, true}) {
    for (const Case& c : cases) {
      RecordingStatus status;
      ConversionOptions options;
      if (faithful) options.faithful = FaithfulOptions{};
      auto result = ConvertLog(FixturePath("small-log.gym"), MidiTarget::File(c.path), options, status);
      ASSERT_FALSE(result) << c.path;
      EXPECT_EQ(result.error().Message(), c.message);
      EXPECT_TRUE(status.texts.empty()) << "the log was read: " << status.texts.front();
      EXPECT_EQ(ReadBytes(folder / "old.mid"), old);
      EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"old.mid", "sub.mid"}));
      EXPECT_TRUE(std::filesystem::is_empty(folder / "sub.mid"));
    }
  }
}

TEST(Conversion, UnwritableFolderKeepsTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  ScratchFolder folder;
  const Bytes old(10, 0x11);
  testing::WriteBytes(folder / "out.mid", old);
  std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  SilentStatus status;
  auto result = ConvertLog(FixturePath("small-log.gym"), MidiTarget::File(folder / "out.mid"), {}, status);
  std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().cause.find("permission denied"), std::string::npos) << result.error().cause;
  EXPECT_EQ(ReadBytes(folder / "out.mid"), old);
}

}  // namespace
}  // namespace korvane
