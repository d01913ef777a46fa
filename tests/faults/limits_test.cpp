// Inputs at and beyond the sizes the converter reads: refused with a message, or converted.
#include <gtest/gtest.h>

#include <string>

#include "classic/convert_gym.h"
#include "conversion/convert_log.h"
#include "classic/korvane_module.h"
#include "fault_support.h"
#include "midi_check.h"

namespace korvane::testing {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The head of a MIDI file whose track holds `n` bytes: MThd 6, format 0, 1 track, division 30, MTrk n.
Bytes Head(std::uint8_t n) { return {0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x1E, 0x4D, 0x54, 0x72, 0x6B, 0, 0, 0, n}; }

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using Limits = OldOutputTest;

TEST_F(Limits, InputsAboveOneGibibyteAreRefusedBeforeReading) {
  const std::uint64_t sizes[] = {
      kGiB + 1,      // one byte past the largest log read
      2 * kGiB + 1,  // past what a signed 32-bit position counts
      4 * kGiB + 22, // wraps to 22 in 32 bits: must not pass for a small file
  };
  for (std::uint64_t size : sizes) {
    const std::string input = (inputs_ / "huge.gym").string();
    WriteSparseFile(input, size);
    auto written = ConvertFile(input, Output());
    ASSERT_FALSE(written) << size;
    EXPECT_EQ(written.error().Message(), input + ": is " + std::to_string(size) +
                                             " bytes; logs larger than 1073741824 bytes (1 GiB) are not supported");
    ExpectNothingLost();
  }
}

TEST_F(Limits, GibibyteOfFramesConvertsWithItsWholeSilence) {
  // 2^30 - 3 frames, then a key-off of slot 0: a delta of 1,073,741,821 ticks, four times the
  // largest delta time (268,435,455) and one tick more.
  const std::string input = (inputs_ / "silence.gym").string();
  WriteSparseFile(input, kGiB, {0x01, 0x28, 0x00});
  ASSERT_TRUE(ConvertFile(input, Output()));

  const Bytes carry = {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00};  // largest delta, empty text event
  Bytes track;
  for (int i = 0; i < 4; ++i) track = Concat(track, carry);
  track = Concat(track, {0x01, 0x90, 0x00, 0x00});  // the last tick, note off for note 0
  track = Concat(track, {0x00, 0xFF, 0x2F, 0x00});  // end of track
  const Bytes midi = ReadBytes(Output());
  EXPECT_EQ(midi, Concat(Head(36), track));
  EXPECT_EQ(fuzz::FindMidiFault(midi), "");
}

TEST_F(Limits, DeclaredPackedSizeAboveTheBoundIsRefused) {
  const Bytes stream = Deflate(0, ReadBytes(FixturePath("small-log.gym")), Wrapper::kZlib);
  const std::uint32_t declared_sizes[] = {256 * kMiB + 1, 0xFFFFFFFF};
  for (std::uint32_t declared : declared_sizes) {
    const std::string input = (inputs_ / "declared.gym").string();
    WriteBytes(input, GymxLog(declared, stream));
    auto written = ConvertFile(input, Output());
    ASSERT_FALSE(written) << declared;
    EXPECT_EQ(written.error().Message(), input + ": the GYMX header declares " + std::to_string(declared) +
                                             " packed bytes, more than the 268435456 bytes (256 MiB) this program reads");
    ExpectNothingLost();
  }
}

TEST_F(Limits, DeclaredPackedSizeAtTheBoundReadsWhatTheStreamHolds) {
  const std::string input = (inputs_ / "declared.gym").string();
  WriteBytes(input, GymxLog(256 * kMiB, Deflate(0, ReadBytes(FixturePath("small-log.gym")), Wrapper::kGzip)));
  ASSERT_TRUE(ConvertFile(input, Output()));
  // The small log's file: note off 0, note on 59, ten frames later note off 59, end of track.
  EXPECT_EQ(ReadBytes(Output()), Concat(Head(16), {0x00, 0x90, 0x00, 0x00, 0x00, 0x90, 0x3B, 0x7F, 0x0A, 0x90,
                                                   0x3B, 0x00, 0x00, 0xFF, 0x2F, 0x00}));
}

TEST_F(Limits, ZipBombIsRefused) {
  // A few hundred kilobytes that inflate to one byte more than 256 MiB, whatever the header claims.
  struct Case {
    Wrapper wrapper;
    std::uint32_t declared;
  };
  const Case cases[] = {{Wrapper::kZlib, 22}, {Wrapper::kGzip, 256 * kMiB}};
  for (const Case& c : cases) {
    const std::string input = (inputs_ / "bomb.gym").string();
    WriteBytes(input, GymxLog(c.declared, Deflate(256 * kMiB, {0x00}, c.wrapper)));
    auto written = ConvertFile(input, Output());
    ASSERT_FALSE(written) << c.declared;
    EXPECT_EQ(written.error().Message(),
              input + ": the packed commands inflate to more than 268435456 bytes (256 MiB), the most this program reads");
    ExpectNothingLost();
  }
}

TEST(PackedLimit, StreamOfExactlyTheBoundConverts) {
  ScratchFolder folder;
  const auto input = folder / "full.gym";
  WriteBytes(input, GymxLog(22, Deflate(256 * kMiB, {}, Wrapper::kZlib)));
  basKorvane module;
  SilentStatus status;
  ASSERT_TRUE(ConvertGym(module, input.string(), status));
  EXPECT_EQ(module.Info.total_samples, 256 * kMiB * 735);
  EXPECT_EQ(module.PendingDelta, 256 * kMiB);
  EXPECT_EQ(module.TrackData.size(), 0u);
}

}  // namespace
}  // namespace korvane::testing

namespace korvane::testing {
namespace {

TEST(StreamedTrack, ManyPiecesWrittenAsTheyAreMadeMakeTheFileMadeWhole) {
  // 2 Mi frames of a stereo write to channel 6 with the DAC on, packed: each strikes a drum in
  // four events of 4 bytes, and the 32 MiB track reaches the file in 32 pieces, its length
  // patched in front at the end.
  const Bytes dac_on = {0x01, 0x2B, 0x80};
  const Bytes pan = {0x02, 0xB6, 0xC0, 0x00};
  const std::uint64_t count = 2 * kMiB;
  const Bytes log = GymxLog(static_cast<std::uint32_t>(dac_on.size() + count * pan.size()),
                            DeflateRepeated(dac_on, pan, count, Wrapper::kZlib));
  ScratchFolder folder;
  WriteBytes(folder / "drums.gym", log);
  SilentStatus status;
  auto streamed = ConvertLog((folder / "drums.gym").string(), MidiTarget::File((folder / "drums.mid").string()), {}, status);
  ASSERT_TRUE(streamed) << streamed.error().Message();
  auto whole = ConvertLog({log, "drums.gym"}, MidiTarget::Memory(), {}, status);
  ASSERT_TRUE(whole) << whole.error().Message();
  ASSERT_EQ(whole->midi.size(), 22 + count * 16 + 4);
  EXPECT_TRUE(ReadBytes(folder / "drums.mid") == whole->midi) << "the streamed file differs from the one made whole";
  EXPECT_EQ(fuzz::FindMidiFault(whole->midi), "");
  EXPECT_EQ(streamed->events, whole->events);
}

}  // namespace
}  // namespace korvane::testing
