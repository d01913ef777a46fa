// The command loop: frames, register writes, skipped bytes, the progress it reports, its errors.
#include "classic/convert_gym.h"

#include <gtest/gtest.h>

#include "hostile_inputs.h"
#include "test_support.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::RecordingStatus;
using testing::SilentStatus;

// Feeds the bytes to the command loop as a headerless log in memory.
Result<void> Decode(basKorvane& module, Bytes log, StatusLine& status) {
  // The log is taken by value and moved on, so a test can pass a braced list of bytes. A failed
  // load is returned as the same kind of result as a failed conversion, which lets the tests check
  // a single value.
  auto loaded = LoadLog(std::move(log), "test.gym");
  if (!loaded) return loaded.error();
  return ConvertLoadedLog(module, std::move(*loaded), "test.gym", status);
}

// Each case checks both the bytes written to the track and the time left over. Frames reach the
// track only as the delta in front of an event, so seven frame bytes alone write nothing and leave
// 7 pending.
TEST(CommandLoop, TimingAndEvents) {
  struct Case {
    const char* name;
    Bytes log;
    // The expected track bytes, each event led by its delta. The port 0 key-on gives two events at
    // delta 0: note 0 with velocity 0, then the same note with velocity 0x7F.
    Bytes events;
    // Frames counted since the last event. In 00, 01 B0 00, 00, 00 the first frame becomes that
    // event's delta of 1 and the two after it stay here.
    std::uint64_t pending_delta;
  } cases[] = {
      {"frames only", Bytes(7, 0x00), {}, 7},
      {"port 0 key-on", {0x01, 0x28, 0xF0}, {0x00, 0x90, 0x00, 0x00, 0x00, 0x90, 0x00, 0x7F}, 0},
      {"port 1 write reaches slot 6", {0x02, 0xB6, 0xC0}, {0x00, 0xB6, 0x0A, 0x3F}, 0},
      {"PSG write skipped, its data byte too", {0x03, 0x9F, 0x00}, {}, 1},
      {"PSG data 0x01 is not a command", {0x03, 0x01, 0x00, 0x01, 0xB4, 0x80}, {0x01, 0xB0, 0x0A, 0x1F}, 0},
      {"bytes above 0x03 skipped singly, no time", {0x00, 0x05, 0xFF, 0x04, 0x00, 0x01, 0xB0, 0x00}, {0x02, 0xC0, 0x00}, 0},
      {"ignored register keeps the frames", {0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x22, 0x08}, {}, 2},
      {"frames after the last event are dropped", {0x00, 0x01, 0xB0, 0x00, 0x00, 0x00}, {0x01, 0xC0, 0x00}, 2},
      {"two events in one frame", {0x00, 0x01, 0xB0, 0x00, 0x01, 0xB1, 0x00}, {0x01, 0xC0, 0x00, 0x00, 0xC1, 0x00}, 0},
      {"empty log", {}, {}, 0},
  };
  for (const Case& c : cases) {
    // A new module for each case, because FM state outlives a conversion and would leak into the
    // next one.
    basKorvane module;
    SilentStatus status;
    ASSERT_TRUE(Decode(module, c.log, status)) << c.name;
    EXPECT_EQ(testing::AsBytes(module.TrackData.bytes()), c.events) << c.name;
    EXPECT_EQ(module.PendingDelta, c.pending_delta) << c.name;
  }
}

TEST(CommandLoop, ReportsEveryCommandWithTheLastBytePosition) {
  basKorvane module;
  RecordingStatus status;
  // The ten bytes form five commands, whose last bytes are 3, 4, 5, 7 and 10, counted from 1.
  ASSERT_TRUE(Decode(module, {0x01, 0x28, 0xF0, 0x00, 0x07, 0x03, 0x9F, 0x02, 0xB4, 0x00}, status));
  EXPECT_EQ(status.texts, (std::vector<std::string>{
                              "converting .gym data...",
                              "converting byte 3 of 10",  // a write shows its data byte
                              "converting byte 4 of 10",
                              "converting byte 5 of 10",  // a skipped byte shows itself
                              "converting byte 7 of 10",  // a PSG write shows its operand
                              "converting byte 10 of 10",
                          }));
  EXPECT_EQ(status.processed, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6}));  // after every text
}

TEST(CommandLoop, PsgWriteInTheLastByteEndsOnePastTheEnd) {
  basKorvane module;
  RecordingStatus status;
  // The PSG command still counts as two bytes although its operand is missing, hence position 3 of
  // 2. The conversion succeeds, whereas a register write cut off in the same way is an error.
  ASSERT_TRUE(Decode(module, {0x00, 0x03}, status));
  EXPECT_EQ(status.texts.back(), "converting byte 3 of 2");
  EXPECT_EQ(module.PendingDelta, 1u);
}

TEST(CommandLoop, EmptyLogKeepsTheConvertingText) {
  basKorvane module;
  RecordingStatus status;
  ASSERT_TRUE(Decode(module, {}, status));
  // With no command there is nothing to report, so not even a closing "byte 0 of 0" appears.
  EXPECT_EQ(status.texts, std::vector<std::string>{"converting .gym data..."});
}

// Asks for a report only every `stride` positions, as a window drawing at its own pace does.
class StridingStatus : public RecordingStatus {
 public:
  explicit StridingStatus(std::uint64_t stride) : stride_(stride) {}
  // The returned value is the first position at which the loop should report again. The base class
  // is called for its recording alone and its own answer is dropped.
  std::uint64_t ShowProgress(std::uint64_t position, std::uint64_t length) override {
    RecordingStatus::ShowProgress(position, length);
    return position + stride_;
  }

 private:
  std::uint64_t stride_;
};

TEST(CommandLoop, SkipsUnwantedReportsButAlwaysTheLast) {
  basKorvane module;
  StridingStatus status(4);
  ASSERT_TRUE(Decode(module, Bytes(10, 0x00), status));
  // With a stride of 4, the report at 1 asks for 5, that one for 9, and that one for 13. Since 13
  // lies past the end, byte 10 appears only because the last position is reported regardless.
  EXPECT_EQ(status.texts, (std::vector<std::string>{"converting .gym data...", "converting byte 1 of 10",
                                                    "converting byte 5 of 10", "converting byte 9 of 10",
                                                    "converting byte 10 of 10"}));
}

TEST(CommandLoop, PackedStreamEndsOnItsTrueLengthWhateverItsHeaderDeclared) {
  const Bytes commands = {0x00, 0x01, 0x28, 0x00};
  // The stream inflates to four bytes, so these are the right length, one too many, one too few
  // and one far too large.
  for (const std::uint32_t declared : {4u, 5u, 3u, 1000u}) {
    basKorvane module;
    RecordingStatus status;
    ASSERT_TRUE(Decode(module, testing::GymxLog(declared, testing::Deflate(0, commands, testing::Wrapper::kZlib)), status));
    // Reported against the declared length while it inflates, the last again with the true one.
    EXPECT_EQ(status.texts.back(), "converting byte 4 of 4") << "declared " << declared;
    // A wrong declared length costs one warning and does not fail the conversion.
    EXPECT_EQ(module.Warnings.size(), declared == 4 ? 0u : 1u) << "declared " << declared;
  }
}

// Messages count bytes from 1 and point at the command byte, not at the missing operand. The cases
// lack both operands, then one, then one after a complete write.
TEST(CommandLoop, CutOffRegisterWriteIsAnError) {
  struct Case {
    Bytes log;
    const char* message;
  } cases[] = {
      {{0x00, 0x01}, "test.gym: register write at byte 2 is cut off by the end of the file (2 bytes)"},
      {{0x00, 0x00, 0x02, 0x28}, "test.gym: register write at byte 3 is cut off by the end of the file (4 bytes)"},
      {{0x01, 0x28, 0xF0, 0x01, 0x28}, "test.gym: register write at byte 4 is cut off by the end of the file (5 bytes)"},
  };
  for (const Case& c : cases) {
    basKorvane module;
    SilentStatus status;
    auto result = Decode(module, c.log, status);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Message(), c.message);
  }
}

TEST(ConvertGym, PhaseTextsAroundTheLoop) {
  basKorvane module;
  RecordingStatus status;
  ASSERT_TRUE(ConvertGym(module, testing::FixturePath("small-log.gym"), status));
  // These counts match the 22 bytes of the log: 4 writes of 3 bytes are 12, and 10 frames of one
  // byte make up the rest.
  ASSERT_EQ(status.texts.size(), 2u + 14u);  // two phases, then 4 writes and 10 frames
  EXPECT_EQ(status.texts[0], "reading .gym data...");
  EXPECT_EQ(status.texts[1], "converting .gym data...");
  EXPECT_EQ(status.texts[2], "converting byte 3 of 22");
  EXPECT_EQ(status.texts.back(), "converting byte 22 of 22");
  EXPECT_EQ(status.processed.front(), 1u);  // processed right after "reading"
}

TEST(ConvertGym, FmStateCarriesOverToTheNextConversion) {
  basKorvane module;
  SilentStatus status;
  // First log leaves slot 0 sounding note 59.
  ASSERT_TRUE(Decode(module, {0x01, 0xA4, 0x22, 0x01, 0xA0, 0x69, 0x01, 0x28, 0xF0}, status));
  // The second log's first FreqLow write finds it sounding and moves it to note 60.
  ASSERT_TRUE(Decode(module, {0x00, 0x01, 0xA0, 0x84}, status));
  // One frame passes, then note 59 (0x3B) ends and note 60 (0x3C) starts at delta 0. The first
  // log's own events are absent: the track data starts anew with each conversion while the FM
  // state stays.
  EXPECT_EQ(testing::AsBytes(module.TrackData.bytes()), (Bytes{0x01, 0x90, 0x3B, 0x00, 0x00, 0x90, 0x3C, 0x7F}));

  // The control case: on a new module no note is sounding, so the same frequency write produces no
  // event.
  basKorvane fresh;
  ASSERT_TRUE(Decode(fresh, {0x00, 0x01, 0xA0, 0x84}, status));
  EXPECT_TRUE(fresh.TrackData.bytes().empty());
}

TEST(ConvertGym, UnreadableInputNamesTheFile) {
  testing::ScratchFolder folder;
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {(folder / "missing.gym").string(), (folder / "missing.gym").string() + ": cannot be opened: no such file or folder"},
      {folder.path().string(), folder.path().string() + ": is a folder, not a log file"},
  };
  for (const Case& c : cases) {
    basKorvane module;
    RecordingStatus status;
    auto result = ConvertGym(module, c.path, status);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Message(), c.message);
    // The "converting" text never appears, as a failed read ends the conversion before that phase.
    EXPECT_EQ(status.texts, std::vector<std::string>{"reading .gym data..."});
  }
}

}  // namespace
}  // namespace korvane
