// A GYM log decoded in pieces on threads gives what decoding it in one gives: every record, the
// patches and their numbers, the log's length and warnings, the errors and the last report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "conversion/convert_log.h"
#include "common/processor_share.h"
#include "faithful/gym_pieces.h"
#include "faithful/track_builder.h"
#include "logs/read_log.h"
#include "midi/midi_file.h"
#include "test_support.h"

namespace korvane::faithful {
namespace {

using korvane::testing::ProgressRecorder;

constexpr std::size_t kGymxHeader = 428;  // the real log's, before its commands

struct Decoded {
  std::size_t pieces = 0;
  std::optional<std::string> error;
  std::vector<std::vector<VoiceRecord>> voices;
  std::vector<FmPatch> patches;
  std::uint64_t end_sample = 0;
  LogInfo info;
  std::uint64_t last_position = 0;  // of the last progress report
  std::uint64_t last_length = 0;
};

// No `options`: in one, as DecodeLog decodes it.
Decoded Decode(const std::vector<std::uint8_t>& bytes, const std::optional<PieceOptions>& options,
               std::size_t resident_bytes = kResidentRecordBytes) {
  Decoded decoded;
  auto log = LoadLog(bytes, "made.gym");
  EXPECT_TRUE(log) << log.error().Message();
  if (!log) return decoded;
  FaithfulInterpreter interpreter(resident_bytes);
  ProgressRecorder progress;
  if (!options) {
    if (auto done = DecodeLog(*log, "made.gym", interpreter, progress); !done) decoded.error = done.error().Message();
    decoded.pieces = 1;
  } else {
    auto done = DecodeFaithfully(*log, "made.gym", interpreter, progress, *options);
    if (done) decoded.pieces = *done;
    else decoded.error = done.error().Message();
  }
  if (decoded.error) return decoded;
  const VoiceTimeline& timeline = interpreter.Finish();
  EXPECT_FALSE(timeline.spill->failed()) << timeline.spill->error();
  for (const RecordStore& voice : timeline.voices) decoded.voices.emplace_back(voice.begin(), voice.end());
  decoded.patches = timeline.patches;
  decoded.end_sample = timeline.end_sample;
  decoded.info = log->info;
  if (!progress.positions.empty()) {
    decoded.last_position = progress.positions.back();
    decoded.last_length = progress.lengths.back();
  }
  // Shown as they grow, in one piece or in several: never back.
  EXPECT_TRUE(std::adjacent_find(progress.positions.begin(), progress.positions.end(), std::greater_equal<>()) ==
              progress.positions.end());
  return decoded;
}

// `pieces` 0: in one.
Decoded Decode(const std::vector<std::uint8_t>& bytes, std::size_t pieces,
               std::size_t resident_bytes = kResidentRecordBytes) {
  if (pieces == 0) return Decode(bytes, std::nullopt, resident_bytes);
  return Decode(bytes, PieceOptions{.most_pieces = pieces, .least_piece_bytes = 2048}, resident_bytes);
}

void ExpectSame(const Decoded& whole, const Decoded& pieces) {
  ASSERT_EQ(whole.error, pieces.error);
  if (whole.error) return;
  ASSERT_EQ(whole.voices.size(), pieces.voices.size());
  for (std::size_t voice = 0; voice < whole.voices.size(); ++voice) {
    const auto& a = whole.voices[voice];
    const auto& b = pieces.voices[voice];
    ASSERT_EQ(a.size(), b.size()) << "voice " << voice;
    const auto differ = std::mismatch(a.begin(), a.end(), b.begin());
    ASSERT_TRUE(differ.first == a.end()) << "voice " << voice << ", record " << differ.first - a.begin() << " of "
                                         << a.size() << " differs: at sample " << differ.first->sample << " and "
                                         << differ.second->sample;
  }
  EXPECT_TRUE(whole.patches == pieces.patches) << whole.patches.size() << " and " << pieces.patches.size() << " patches";
  EXPECT_EQ(whole.end_sample, pieces.end_sample);
  EXPECT_EQ(whole.info.total_samples, pieces.info.total_samples);
  EXPECT_EQ(whole.info.warnings, pieces.info.warnings);
  EXPECT_EQ(whole.last_position, pieces.last_position);
  EXPECT_EQ(whole.last_length, pieces.last_length);
}

// A headerless GYM log of `frames` frames of writes drawn from what drivers write and a few
// they should not: notes keyed on and off on all six FM voices (and key codes naming none),
// pitches through the latch, levels, algorithms, outputs and patch registers from a few values
// each, so that patches come back and change under held notes; PSG latch and data bytes in any
// order; and, with `strays`, bytes that are no command.
std::vector<std::uint8_t> MadeLog(std::uint32_t seed, int frames, bool strays) {
  std::mt19937 random(seed);
  const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<std::uint8_t> log;
  const auto fm = [&log](int port, int reg, int data) {
    log.insert(log.end(), {static_cast<std::uint8_t>(1 + port), static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(data)});
  };
  // Every FM voice sounds in the first frame: the writes are looked at from then on.
  for (int voice = 0; voice < 6; ++voice) {
    fm(voice / 3, 0xA4 + voice % 3, 0x22);
    fm(voice / 3, 0xA0 + voice % 3, 0x69);
    fm(voice / 3, 0x4C + voice % 3, 0x10);
    fm(0, 0x28, 0xF0 | (voice < 3 ? voice : voice + 1));
  }
  log.push_back(0x00);
  for (int frame = 0; frame < frames; ++frame) {
    const int writes = pick(12);
    for (int w = 0; w < writes; ++w) {
      const int port = pick(2);
      const int slot = pick(4);  // 3: the address no channel has
      switch (pick(10)) {
        case 0:
          fm(0, 0x28, (pick(2) != 0 ? 0xF0 : 0x00) | pick(8));
          break;
        case 1:
          fm(port, 0xA4 + slot, pick(3) * 8 + pick(2));
          break;
        case 2:
          fm(port, 0xA0 + slot, pick(4) * 60);
          break;
        case 3:
          fm(port, 0x40 + slot + 4 * pick(4), pick(3) * 12);
          break;
        case 4:
          fm(port, 0xB0 + slot, pick(8));
          break;
        case 5:
          fm(port, 0xB4 + slot, pick(4) * 0x40);
          break;
        case 6:
          fm(port, 0x30 + 0x10 * pick(7) + slot + 4 * pick(4), pick(2) * 5);
          break;
        case 7:
          fm(0, 0x2A, pick(256));  // DAC data, which the chip ignores while the DAC is off
          break;
        default: {
          const int channel = pick(4);
          const int data = pick(2) != 0 ? 0x80 | channel << 5 | pick(2) << 4 | pick(16) : pick(64);
          log.insert(log.end(), {0x03, static_cast<std::uint8_t>(data)});
        }
      }
      if (strays && pick(40) == 0) log.push_back(static_cast<std::uint8_t>(0x04 + pick(252)));
    }
    for (int passes = 1 + (pick(8) == 0 ? pick(4) : 0); passes > 0; --passes) log.push_back(0x00);
  }
  return log;
}

TEST(GymPieces, MadeLogsDecodeInPiecesAsInOne) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const auto log = MadeLog(seed, 3000, seed % 3 == 0);
    const Decoded whole = Decode(log, 0);
    const std::size_t count = 2 + seed % 7;
    const Decoded pieces = Decode(log, count);
    EXPECT_EQ(pieces.pieces, count);
    ExpectSame(whole, pieces);
  }
}

TEST(GymPieces, RealLogDecodesInPiecesAsInOne) {
  const auto log = korvane::testing::ReadBytes(korvane::testing::FixturePath("arrow-flash.gym"));
  const Decoded whole = Decode(log, 0);
  struct Case {
    std::size_t pieces;
    std::size_t resident_bytes;
  };
  // No room at all: every full chunk of every piece goes to the file, from all threads at once.
  for (const Case c : {Case{2, kResidentRecordBytes}, Case{3, kResidentRecordBytes}, Case{8, kResidentRecordBytes},
                       Case{5, 0}, Case{8, 0}}) {
    SCOPED_TRACE(std::to_string(c.pieces) + " pieces, " + std::to_string(c.resident_bytes) + " bytes resident");
    const Decoded pieces = Decode(log, c.pieces, c.resident_bytes);
    EXPECT_EQ(pieces.pieces, c.pieces);
    ExpectSame(whole, pieces);
  }
}

TEST(GymPieces, LogsThatCannotBeCutDecodeInOne) {
  struct Case {
    std::string what;
    std::vector<std::uint8_t> log;
  };
  std::vector<Case> cases;
  // The DAC turned on: where its samples start depends on all before.
  std::vector<std::uint8_t> dac = MadeLog(7, 1500, false);
  dac.insert(dac.end(), {0x01, 0x2B, 0x80, 0x00});
  for (const std::uint8_t byte : MadeLog(8, 1500, false)) dac.push_back(byte);
  cases.push_back({"a DAC", dac});
  // FM 6 never sounds: its first record would come at any change, so writes are compared.
  std::vector<std::uint8_t> five_voices;
  for (int frame = 0; frame < 6000; ++frame) {
    five_voices.insert(five_voices.end(), {0x01, 0x28, static_cast<std::uint8_t>((frame % 2 != 0 ? 0xF0 : 0) | frame % 3)});
    five_voices.insert(five_voices.end(), {0x02, 0xA0, static_cast<std::uint8_t>(frame)});
    five_voices.push_back(0x00);
  }
  cases.push_back({"a silent FM 6", five_voices});
  // No frame at all: nowhere to cut.
  cases.push_back({"no frame", std::vector<std::uint8_t>(30000, 0x03)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded pieces = Decode(c.log, 4);
    EXPECT_EQ(pieces.pieces, 1u);
    ExpectSame(Decode(c.log, 0), pieces);
  }
}

TEST(GymPieces, AWriteCutOffByTheEndFailsAsInOne) {
  auto log = MadeLog(11, 3000, false);
  log.insert(log.end(), {0x02, 0x40});
  const Decoded whole = Decode(log, 0);
  ASSERT_TRUE(whole.error);
  EXPECT_NE(whole.error->find(std::to_string(log.size() - 1)), std::string::npos) << *whole.error;
  ExpectSame(whole, Decode(log, 6));
}

// Without a number of pieces asked for, a log is cut only as far as processors are free: a
// batch that keeps every processor busy gains nothing from cutting its logs.
TEST(GymPieces, ALogIsCutOnlyOnFreeProcessors) {
  const auto real = korvane::testing::ReadBytes(korvane::testing::FixturePath("arrow-flash.gym"));
  std::vector<std::uint8_t> log(real.begin(), real.end());
  for (int i = 0; i < 2; ++i) log.insert(log.end(), real.begin() + kGymxHeader, real.end());
  const Decoded whole = Decode(log, 0);
  const std::size_t processors = ProcessorShare::Processors();
  struct Case {
    std::size_t free;
    std::size_t pieces;  // 1 MiB each at least, so 3 at most for this log's 1 MB
  };
  for (const Case c : {Case{0, 1}, Case{2, 1}, Case{3, 3}, Case{8, 3}}) {
    if (c.free > processors) continue;
    SCOPED_TRACE(std::to_string(c.free) + " processors free");
    const ProcessorShare others(processors - c.free);
    const Decoded decoded = Decode(log, PieceOptions{.least_piece_bytes = 1 << 18});
    EXPECT_EQ(decoded.pieces, c.pieces);
    ExpectSame(whole, decoded);
  }
}

TEST(GymPieces, ALongLogConvertsAsDecodedInOne) {
  // 3.4 MB: a conversion decodes it in pieces where the machine has three processors or more.
  const auto real = korvane::testing::ReadBytes(korvane::testing::FixturePath("arrow-flash.gym"));
  std::vector<std::uint8_t> log;
  for (int i = 0; i < 10; ++i) log.insert(log.end(), real.begin() + kGymxHeader, real.end());
  korvane::testing::SilentStatus status;
  auto converted = ConvertLog({log, "long.gym"}, MidiTarget::Memory(), {.faithful = FaithfulOptions{}}, status);
  ASSERT_TRUE(converted) << converted.error().Message();

  auto loaded = LoadLog(log, "long.gym");
  ASSERT_TRUE(loaded);
  FaithfulInterpreter interpreter;
  ASSERT_TRUE(DecodeLog(*loaded, "long.gym", interpreter, status));
  auto tracks = BuildTracks(interpreter.Finish(), loaded->info, {}, "long");
  MemoryOutput output;
  MidiFileWriter file(output, "long.mid");
  ASSERT_TRUE(file.WriteTracks(kFormat, kTicksPerQuarter, tracks));
  EXPECT_TRUE(converted->midi == output.bytes());
}

}  // namespace
}  // namespace korvane::faithful
