// The MIDI file around its tracks: byte order, the chunks in the file's own order, the limits a
// file's fields set, and WriteMidi's closing step.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "midi/midi_file.h"
#include "midi/write_midi.h"
#include "test_support.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::RecordingStatus;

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

// The classic file of `track` (not yet ended), streamed as a conversion streams it.
Bytes ClassicFile(const std::function<void(TrackWriter&)>& events, RecordingStatus& status) {
  MemoryOutput output;
  MidiFileWriter file(output, "out.mid");
  TrackWriter track;
  EXPECT_TRUE(StartMidi(track, file));
  events(track);
  EXPECT_TRUE(WriteMidi(track, file, status));
  return output.bytes();
}

TEST(WriteMidi, EmptyTrackIs26Bytes) {
  RecordingStatus status;
  EXPECT_EQ(ClassicFile([](TrackWriter&) {}, status),
            (Bytes{0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00,
                   0x1E, 0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x04, 0x00, 0xFF, 0x2F, 0x00}));
  EXPECT_EQ(status.texts, (std::vector<std::string>{"writing .mid data...", "no conversion in progress."}));
  EXPECT_EQ(status.processed, std::vector<std::size_t>{1});  // not after the last text
}

TEST(WriteMidi, TrackLengthField) {
  struct Case {
    std::size_t track_bytes;
    Bytes length_field;
  } cases[] = {
      {200, {0x00, 0x00, 0x00, 0xC8}},
      {385, {0x00, 0x00, 0x01, 0x81}},
      {98304, {0x00, 0x01, 0x80, 0x00}},
      {3 << 20, {0x00, 0x30, 0x00, 0x00}},  // spilled into the file three times over
  };
  for (const Case& c : cases) {
    // Three-byte program changes until the rest is a multiple of four, then four-byte events
    // whose status runs through the other byte values 0x80-0xFF.
    Bytes events;
    RecordingStatus status;
    const Bytes file = ClassicFile(
        [&](TrackWriter& track) {
          std::size_t rest = c.track_bytes - 4;
          for (; rest % 4 != 0; rest -= 3) {
            track.AppendEvent(0, 0xC0, 0, 0);
            events.insert(events.end(), {0x00, 0xC0, 0x00});
          }
          for (std::size_t i = 0; rest != 0; ++i, rest -= 4) {
            const auto status = static_cast<std::uint8_t>(0x80 + i % 0x70);
            const auto kept = static_cast<std::uint8_t>(status >= 0xC0 ? status + 0x10 : status);
            track.AppendEvent(0, kept, 0x7F, 0x00);
            events.insert(events.end(), {0x00, kept, 0x7F, 0x00});
          }
        },
        status);
    events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
    ASSERT_EQ(file.size(), 22 + c.track_bytes);
    EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 22), c.length_field) << c.track_bytes;
    EXPECT_TRUE(Bytes(file.begin() + 22, file.end()) == events) << c.track_bytes;
  }
}

TEST(MidiFileWriter, HeaderThenTracksInTheirOrder) {
  TrackWriter tracks[2] = {TrackWriter(kStandardEvents), TrackWriter(kStandardEvents)};
  tracks[0].AppendEndOfTrackAt(0);
  tracks[1].AppendEventAt(0, 0x90, 1, 2);
  tracks[1].AppendEndOfTrackAt(3);
  MemoryOutput output;
  MidiFileWriter file(output, "out.mid");
  ASSERT_TRUE(file.WriteTracks(1, 480, tracks));
  ASSERT_TRUE(file.Finish());
  EXPECT_EQ(output.bytes(), (Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0,  // format 1, 2 tracks, 480
                                   'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0,
                                   'M', 'T', 'r', 'k', 0, 0, 0, 8, 0, 0x90, 1, 2, 3, 0xFF, 0x2F, 0}));
}

TEST(MidiFileWriter, MoreTracksThanTheHeaderCountsAreRefused) {
  MemoryOutput output;
  MidiFileWriter file(output, "out.mid");
  auto refused = file.Start(1, kMaxTracks + 1, 480);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            "out.mid: the MIDI file would have 65536 tracks, more than its header can count (65535)");
  EXPECT_TRUE(output.bytes().empty());  // never a file cut to fewer tracks

  MidiFileWriter most(output, "out.mid");
  ASSERT_TRUE(most.Start(1, kMaxTracks, 480));
  EXPECT_EQ(Bytes(output.bytes().begin() + 10, output.bytes().begin() + 12), (Bytes{0xFF, 0xFF}));
}

// Takes the bytes and keeps none, so that a track can pass 4 GiB without the memory.
class DiscardingOutput : public MidiOutput {
 public:
  Result<void> Write(std::span<const std::uint8_t> bytes) override {
    size += bytes.size();
    return {};
  }
  Result<void> WriteAt(std::uint64_t, std::span<const std::uint8_t>) override { return {}; }
  Result<void> Commit() override {
    committed = true;
    return {};
  }
  std::uint64_t size = 0;
  bool committed = false;
};

TEST(MidiFileWriter, TrackPastFourGibibytesIsRefused) {
  DiscardingOutput output;
  MidiFileWriter file(output, "out.mid");
  TrackWriter track(kStandardEvents);
  ASSERT_TRUE(file.Start(1, 1, 480));
  ASSERT_TRUE(file.BeginTrack(track));
  const std::string text(kMaxMetaText, 't');
  const std::uint64_t each = 1 + 2 + 2 + kMaxMetaText;  // delta, FF 01, length, text
  for (std::uint64_t made = 0; made <= kMaxTrackBytes; made += each) track.AppendMetaAt(0, 0x01, text);
  track.AppendEndOfTrack();
  auto ended = file.EndTrack(track);
  ASSERT_FALSE(ended);
  EXPECT_NE(ended.error().Message().find("out.mid: the MIDI track would be longer than 4294967295 bytes"),
            std::string::npos)
      << ended.error().Message();
  // What it wrote stopped where the track passed the limit, a MiB of spill at most beyond.
  EXPECT_LE(output.size, kMaxTrackBytes + (2u << 20));
  EXPECT_FALSE(output.committed);
}

}  // namespace
}  // namespace korvane
