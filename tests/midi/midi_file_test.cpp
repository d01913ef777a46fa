// The MIDI file around the track, and how it replaces what was at the path.
#include <gtest/gtest.h>

#include <cstring>

#include "midi/midi_file.h"
#include "midi/write_midi.h"
#include "test_support.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::RecordingStatus;
using testing::ScratchFolder;
using testing::SilentStatus;
using testing::WriteBytes;

template <typename T>
Bytes MemoryBytes(T value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

TEST(Swap, PutsTheMostSignificantByteFirstInMemory) {
  EXPECT_EQ(MemoryBytes(SwapInteger(30)), (Bytes{0x00, 0x1E}));
  EXPECT_EQ(MemoryBytes(SwapInteger(0x1234)), (Bytes{0x12, 0x34}));
  EXPECT_EQ(MemoryBytes(SwapLong(6)), (Bytes{0x00, 0x00, 0x00, 0x06}));
  EXPECT_EQ(MemoryBytes(SwapLong(0x12345678)), (Bytes{0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(MemoryBytes(SwapLong(0xFFFFFFFE)), (Bytes{0xFF, 0xFF, 0xFF, 0xFE}));
}

TEST(BuildMidiFile, EmptyTrackIs26Bytes) {
  TrackBuffer track;
  track.AppendEndOfTrack();
  EXPECT_EQ(BuildMidiFile(track), (Bytes{0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00,
                                         0x1E, 0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x04, 0x00, 0xFF, 0x2F, 0x00}));
}

TEST(BuildMidiFile, TrackLengthField) {
  struct Case {
    std::size_t track_bytes;
    Bytes length_field;
  } cases[] = {
      {200, {0x00, 0x00, 0x00, 0xC8}},
      {385, {0x00, 0x00, 0x01, 0x81}},
      {98304, {0x00, 0x01, 0x80, 0x00}},
  };
  for (const Case& c : cases) {
    // Three-byte program changes until the rest is a multiple of four, then four-byte events
    // whose status runs through the other byte values 0x80-0xFF.
    TrackBuffer track;
    std::size_t rest = c.track_bytes - 4;
    for (; rest % 4 != 0; rest -= 3) track.AppendEvent(0, 0xC0, 0, 0);
    for (std::size_t i = 0; rest != 0; ++i, rest -= 4) {
      const auto status = static_cast<std::uint8_t>(0x80 + i % 0x70);
      track.AppendEvent(0, status >= 0xC0 ? status + 0x10 : status, 0x7F, 0x00);
    }
    ASSERT_EQ(track.size() + 4, c.track_bytes) << "fill";
    track.AppendEndOfTrack();
    const Bytes file = BuildMidiFile(track);
    ASSERT_EQ(file.size(), 22 + c.track_bytes);
    EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 22), c.length_field) << c.track_bytes;
    EXPECT_EQ(Bytes(file.begin() + 22, file.end()), testing::AsBytes(track.bytes()));
  }
}

TEST(WriteMidi, ReplacesAnOldFileWholly) {
  ScratchFolder folder;
  const auto path = folder / "out.mid";
  for (std::size_t old_size : {3, 5000}) {
    WriteBytes(path, Bytes(old_size, 0xAA));
    TrackBuffer track;
    SilentStatus status;
    ASSERT_TRUE(WriteMidi(track, path, status));
    EXPECT_EQ(ReadBytes(path).size(), 26u) << "old file of " << old_size;
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.mid"});
  }
}

TEST(WriteMidi, StatusTextsAndEndOfTrack) {
  ScratchFolder folder;
  TrackBuffer track;
  track.AppendEvent(0, 0xC0, 0, 0);
  RecordingStatus status;
  ASSERT_TRUE(WriteMidi(track, folder / "a.mid", status));
  EXPECT_EQ(status.texts, (std::vector<std::string>{"writing .mid data...", "no conversion in progress."}));
  EXPECT_EQ(status.processed, std::vector<std::size_t>{1});  // not after the last text
  EXPECT_EQ(testing::AsBytes(track.bytes()), (Bytes{0x00, 0xC0, 0x00, 0x00, 0xFF, 0x2F, 0x00}));
}

TEST(WriteMidi, FailuresLeaveTheOldFileAndNoTemporary) {
  ScratchFolder folder;
  const Bytes old(100, 0x55);
  WriteBytes(folder / "old.mid", old);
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
  for (const Case& c : cases) {
    TrackBuffer track;
    RecordingStatus status;
    auto result = WriteMidi(track, c.path, status);
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error().Message(), c.message);
    EXPECT_EQ(status.texts.back(), "writing .mid data...");
    EXPECT_EQ(ReadBytes(folder / "old.mid"), old);
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"old.mid", "sub.mid"}));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "sub.mid"));
  }
}

TEST(WriteMidi, UnwritableFolderKeepsTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  ScratchFolder folder;
  const Bytes old(10, 0x11);
  WriteBytes(folder / "out.mid", old);
  std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  TrackBuffer track;
  SilentStatus status;
  auto result = WriteMidi(track, folder / "out.mid", status);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().cause.find("permission denied"), std::string::npos) << result.error().cause;
  EXPECT_EQ(ReadBytes(folder / "out.mid"), old);
}

}  // namespace
}  // namespace korvane
