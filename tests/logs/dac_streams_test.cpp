// VGM's DAC streams: every command and length mode, the bytes' times, streams beside 0x8n, streams
// for other chips, and the real logs that play their drums through streams.
#include "logs/dac_streams.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vgm_builder.h"
#include "vgm_decoding.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::Decode;
using testing::Decoded;
using testing::SampleRecordingWriter;
using testing::VgmBuilder;
using Calls = std::vector<std::string>;

// The commands as the format lays them out, little-endian.
Bytes SetUpStream(std::uint8_t id, std::uint8_t type = 0x02, std::uint8_t port = 0x00, std::uint8_t reg = 0x2A) {
  return {0x90, id, type, port, reg};
}
Bytes Data(std::uint8_t id, std::uint8_t bank = 0x00, std::uint8_t step = 1, std::uint8_t base = 0) {
  return {0x91, id, bank, step, base};
}
Bytes Rate(std::uint8_t id, std::uint32_t hz) {
  return {0x92, id, static_cast<std::uint8_t>(hz), static_cast<std::uint8_t>(hz >> 8),
          static_cast<std::uint8_t>(hz >> 16), static_cast<std::uint8_t>(hz >> 24)};
}
Bytes Start(std::uint8_t id, std::uint32_t offset, std::uint8_t mode, std::uint32_t length) {
  Bytes bytes = {0x93, id};
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
  bytes.push_back(mode);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  return bytes;
}
Bytes Stop(std::uint8_t id) { return {0x94, id}; }
Bytes FastStart(std::uint8_t id, std::uint16_t block, std::uint8_t flags) {
  return {0x95, id, static_cast<std::uint8_t>(block), static_cast<std::uint8_t>(block >> 8), flags};
}
Bytes Wait(std::uint16_t samples) { return {0x61, static_cast<std::uint8_t>(samples), static_cast<std::uint8_t>(samples >> 8)}; }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// The bank: block 0 holds 10-1F (offsets 0-15), block 1 holds A0 A1 A2 (offsets 16-18).
VgmBuilder Log() {
  VgmBuilder vgm(0x160);
  vgm.Field(0x2C, 7670453);
  Bytes first;
  for (std::uint8_t byte = 0x10; byte < 0x20; ++byte) first.push_back(byte);
  vgm.DataBlock(0x00, first).DataBlock(0x00, {0xA0, 0xA1, 0xA2});
  return vgm;
}

// The log with stream 0 set up on the YM2612's DAC, reading the bank a byte at a time, then `commands`.
Decoded DecodeStreams(const Bytes& commands) {
  return Decode(Log().Commands(SetUpStream(0)).Commands(Data(0)).Commands(commands).End().Build());
}

struct Case {
  const char* what;
  Bytes commands;
  Calls calls;
};

// Byte k of a start at rate f plays ceil(k * 44100 / f) samples after it. The log's own waits
// are split at each byte (the recorder joins waits that follow each other).
const Case kCases[] = {
    {"a quarter of the sample rate: 4 samples a byte; 3 bytes from offset 2",
     Join({Rate(0, 11025), Start(0, 2, 0x01, 3), Wait(20)}),
     {"fm 0 2A 12", "wait 4", "fm 0 2A 13", "wait 4", "fm 0 2A 14", "wait 12"}},
    {"13,230 Hz, 3.33 samples a byte: at 0, 4, 7, 10 and 14",
     Join({Rate(0, 13230), Start(0, 0, 0x01, 5), Wait(20)}),
     {"fm 0 2A 10", "wait 4", "fm 0 2A 11", "wait 3", "fm 0 2A 12", "wait 3", "fm 0 2A 13", "wait 4", "fm 0 2A 14",
      "wait 6"}},
    {"a length in milliseconds: 1 ms at 4,410 Hz is 4 bytes, 10 samples apart",
     Join({Rate(0, 4410), Start(0, 0, 0x02, 1), Wait(50)}),
     {"fm 0 2A 10", "wait 10", "fm 0 2A 11", "wait 10", "fm 0 2A 12", "wait 10", "fm 0 2A 13", "wait 20"}},
    {"to the end of the data, across the blocks",
     Join({Rate(0, 44100), Start(0, 15, 0x03, 0), Wait(6)}),
     {"fm 0 2A 1F", "wait 1", "fm 0 2A A0", "wait 1", "fm 0 2A A1", "wait 1", "fm 0 2A A2", "wait 3"}},
    {"length mode 0: the previous start's length, from the new offset",
     Join({Rate(0, 44100), Start(0, 0, 0x01, 2), Wait(5), Start(0, 4, 0x00, 0), Wait(5)}),
     {"fm 0 2A 10", "wait 1", "fm 0 2A 11", "wait 4", "fm 0 2A 14", "wait 1", "fm 0 2A 15", "wait 4"}},
    {"offset FFFFFFFF: the start where the stream's last one was",
     Join({Rate(0, 44100), Start(0, 4, 0x01, 2), Wait(3), Start(0, 0xFFFFFFFF, 0x01, 1), Wait(3)}),
     {"fm 0 2A 14", "wait 1", "fm 0 2A 15", "wait 2", "fm 0 2A 14", "wait 3"}},
    {"reverse (bit 4)",
     Join({Rate(0, 44100), Start(0, 2, 0x11, 3), Wait(5)}),
     {"fm 0 2A 14", "wait 1", "fm 0 2A 13", "wait 1", "fm 0 2A 12", "wait 3"}},
    {"loop (bit 7)",
     Join({Rate(0, 44100), Start(0, 0, 0x81, 2), Wait(5)}),
     {"fm 0 2A 10", "wait 1", "fm 0 2A 11", "wait 1", "fm 0 2A 10", "wait 1", "fm 0 2A 11", "wait 1", "fm 0 2A 10",
      "wait 1"}},
    {"reverse and loop",
     Join({Rate(0, 44100), Start(0, 0, 0x91, 3), Wait(5)}),
     {"fm 0 2A 12", "wait 1", "fm 0 2A 11", "wait 1", "fm 0 2A 10", "wait 1", "fm 0 2A 12", "wait 1", "fm 0 2A 11",
      "wait 1"}},
    {"step size 2 and step base 1: offsets 1, 3, 5",
     Join({Data(0, 0x00, 2, 1), Rate(0, 44100), Start(0, 0, 0x01, 3), Wait(4)}),
     {"fm 0 2A 11", "wait 1", "fm 0 2A 13", "wait 1", "fm 0 2A 15", "wait 2"}},
    {"stop: the byte due as it comes is not played",
     Join({Rate(0, 44100), Start(0, 0, 0x03, 0), Wait(2), Stop(0), Wait(3)}),
     {"fm 0 2A 10", "wait 1", "fm 0 2A 11", "wait 4"}},
    {"stop every stream (FF)",
     Join({Rate(0, 44100), Start(0, 0, 0x03, 0), Wait(2), Stop(0xFF), Wait(3)}),
     {"fm 0 2A 10", "wait 1", "fm 0 2A 11", "wait 4"}},
    {"a stop of another stream",
     Join({Rate(0, 44100), Start(0, 0, 0x01, 3), Wait(1), Stop(1), Wait(3)}),
     {"fm 0 2A 10", "wait 1", "fm 0 2A 11", "wait 1", "fm 0 2A 12", "wait 2"}},
    {"a new rate while playing: the byte due keeps its time (8), the next comes 2 later",
     Join({Rate(0, 11025), Start(0, 0, 0x01, 4), Wait(5), Rate(0, 22050), Wait(15)}),
     {"fm 0 2A 10", "wait 4", "fm 0 2A 11", "wait 4", "fm 0 2A 12", "wait 2", "fm 0 2A 13", "wait 10"}},
    {"twice the sample rate: each sample, the last byte due by then",
     Join({Rate(0, 88200), Start(0, 0, 0x01, 5), Wait(5)}),
     {"fm 0 2A 10", "wait 1", "fm 0 2A 12", "wait 1", "fm 0 2A 14", "wait 3"}},
    {"1.5 times the sample rate: bytes 0, 1 and 3, the last",
     Join({Rate(0, 66150), Start(0, 0, 0x01, 4), Wait(5)}),
     {"fm 0 2A 10", "wait 1", "fm 0 2A 11", "wait 1", "fm 0 2A 13", "wait 3"}},
    {"no rate: nothing plays",
     Join({Start(0, 0, 0x01, 3), Wait(5)}),
     {"wait 5"}},
    {"a rate set after the start",
     Join({Start(0, 0, 0x01, 2), Wait(2), Rate(0, 44100), Wait(3)}),
     {"wait 2", "fm 0 2A 10", "wait 1", "fm 0 2A 11", "wait 2"}},
    {"past the bank's end: silence",
     Join({Rate(0, 44100), Start(0, 17, 0x01, 4), Wait(4)}),
     {"fm 0 2A A1", "wait 1", "fm 0 2A A2", "wait 1", "fm 0 2A 80", "wait 1", "fm 0 2A 80", "wait 1"}},
    {"a start of no bytes",
     Join({Rate(0, 44100), Start(0, 0, 0x01, 0), Wait(3)}),
     {"wait 3"}},
    {"a stream started on the DAC plays beside the one playing it, after it at the same sample",
     Join({SetUpStream(1), Data(1), Rate(0, 44100), Rate(1, 44100), Start(0, 0, 0x01, 10), Wait(2), Start(1, 8, 0x01, 2),
           Wait(3)}),
     {"fm 0 2A 10", "wait 1", "fm 0 2A 11", "wait 1", "fm 0 2A 12", "fm 0 2A 18", "wait 1", "fm 0 2A 13", "fm 0 2A 19",
      "wait 1", "fm 0 2A 14", "wait 1"}},
    {"two streams, each at its rate: stream 1 (a third as fast) started at 1, stopped by FF at 7",
     Join({SetUpStream(1), Data(1), Rate(0, 44100), Rate(1, 14700), Start(0, 0, 0x01, 16), Wait(1), Start(1, 16, 0x01, 3),
           Wait(6), Stop(0xFF), Wait(2)}),
     {"fm 0 2A 10", "wait 1", "fm 0 2A 11", "fm 0 2A A0", "wait 1", "fm 0 2A 12", "wait 1", "fm 0 2A 13", "wait 1",
      "fm 0 2A 14", "fm 0 2A A1", "wait 1", "fm 0 2A 15", "wait 1", "fm 0 2A 16", "wait 3"}},
    {"a stream never set up",
     Join({Rate(2, 44100), Start(2, 0, 0x01, 3), Wait(3)}),
     {"wait 3"}},
    {"cut off by the end of the log: the byte due at its end is not played",
     Join({Rate(0, 44100), Start(0, 0, 0x01, 10), Wait(3)}),
     {"fm 0 2A 10", "wait 1", "fm 0 2A 11", "wait 1", "fm 0 2A 12", "wait 1"}},
    {"0x8n among the stream's bytes: each in its time, the command's first",
     Join({Rate(0, 11025), Start(0, 0, 0x01, 2), {0xE0, 0x08, 0x00, 0x00, 0x00}, {0x82}, {0x83}}),
     {"fm 0 2A 18", "fm 0 2A 10", "wait 2", "fm 0 2A 19", "wait 2", "fm 0 2A 11", "wait 1"}},
    {"the stream's bytes among FM and PSG writes",
     Join({Rate(0, 22050), Start(0, 0, 0x01, 2), {0x70}, {0x52, 0x28, 0xF0}, {0x50, 0x9F}, {0x72}}),
     {"fm 0 2A 10", "wait 1", "fm 0 28 F0", "psg 9F", "wait 1", "fm 0 2A 11", "wait 2"}},
    {"fast start of block 1",
     Join({Rate(0, 44100), FastStart(0, 1, 0x00), Wait(4)}),
     {"fm 0 2A A0", "wait 1", "fm 0 2A A1", "wait 1", "fm 0 2A A2", "wait 2"}},
    {"fast start, loop (bit 0)",
     Join({Rate(0, 44100), FastStart(0, 1, 0x01), Wait(4)}),
     {"fm 0 2A A0", "wait 1", "fm 0 2A A1", "wait 1", "fm 0 2A A2", "wait 1", "fm 0 2A A0", "wait 1"}},
    {"fast start, reverse (bit 4)",
     Join({Rate(0, 44100), FastStart(0, 1, 0x10), Wait(4)}),
     {"fm 0 2A A2", "wait 1", "fm 0 2A A1", "wait 1", "fm 0 2A A0", "wait 2"}},
    {"fast start of block 0 with a step base of 14: its last two bytes",
     Join({Data(0, 0x00, 1, 14), Rate(0, 44100), FastStart(0, 0, 0x00), Wait(4)}),
     {"fm 0 2A 1E", "wait 1", "fm 0 2A 1F", "wait 3"}},
};

TEST(DacStreams, EveryCommandAndLengthMode) {
  for (const Case& c : kCases) {
    const Decoded decoded = DecodeStreams(c.commands);
    EXPECT_EQ(decoded.calls, c.calls) << c.what;
    EXPECT_TRUE(decoded.info.warnings.empty()) << c.what << ": " << decoded.info.warnings.front();
  }
}

TEST(DacStreams, AFastStartOfABlockThatIsNotThereIsAWarning) {
  const Decoded decoded =
      DecodeStreams(Join({Rate(0, 44100), FastStart(0, 0, 0x00), Wait(1), FastStart(0, 2, 0x00), Wait(2),
                          FastStart(0, 0xFFFF, 0x01), Wait(2)}));
  // The start of a missing block ends what played before it.
  EXPECT_EQ(decoded.calls, (Calls{"fm 0 2A 10", "wait 5"}));
  EXPECT_EQ(decoded.info.warnings, (std::vector<std::string>{"the fast starts of DAC streams that name a data block "
                                                              "the log does not hold play nothing (2 of them)"}));
}

// A stream for another chip, another register or another bank is skipped, and its commands
// counted where the warning names what was not converted.
TEST(DacStreams, StreamsForOtherChipsAreSkippedAndNamed) {
  const std::string kNotConverted = "not converted, as only the first YM2612 and SN76489 are: ";
  const struct {
    const char* what;
    Bytes set_up;
    std::string named;
  } cases[] = {
      {"a YM2151 (type 03)", SetUpStream(0, 0x03, 0x00, 0x08), "YM2151 (4 commands skipped)"},
      {"the second YM2612 (bit 7)", SetUpStream(0, 0x82), "second YM2612 (4 commands skipped)"},
      {"the second SN76489", SetUpStream(0, 0x80, 0x00, 0x00), "second SN76489 (4 commands skipped)"},
      {"the YM2612's register 2B", SetUpStream(0, 0x02, 0x00, 0x2B), "YM2612 (4 stream commands off its DAC skipped)"},
      {"the YM2612's port 1", SetUpStream(0, 0x02, 0x01, 0x2A), "YM2612 (4 stream commands off its DAC skipped)"},
  };
  for (const auto& c : cases) {
    const Decoded decoded = Decode(
        Log().Commands(Join({c.set_up, Data(0), Rate(0, 44100), Start(0, 0, 0x01, 3), Wait(3)})).End().Build());
    EXPECT_EQ(decoded.calls, Calls{"wait 3"}) << c.what;
    EXPECT_EQ(decoded.info.warnings, std::vector<std::string>{kNotConverted + c.named}) << c.what;
  }
  // Another data bank (type 01, RF5C68): the set-up was for the DAC, the rest are skipped.
  const Decoded other_bank =
      Decode(Log().Commands(Join({SetUpStream(0), Data(0, 0x01), Rate(0, 44100), Start(0, 0, 0x01, 3), Wait(3)})).Build());
  EXPECT_EQ(other_bank.calls, Calls{"wait 3"});
  EXPECT_EQ(other_bank.info.warnings,
            std::vector<std::string>{kNotConverted + "YM2612 (3 stream commands off its DAC skipped)"});
}

// A writer that asks hears the bank offset of each start on the DAC and of each seek (0xE0).
TEST(DacStreams, SampleStartsAreHeard) {
  const Decoded decoded = Decode<SampleRecordingWriter>(
      Log()
          .Commands(Join({SetUpStream(0), Data(0), Rate(0, 44100), Start(0, 4, 0x01, 1), Wait(2), FastStart(0, 1, 0x10),
                          Wait(1), {0xE0, 0x07, 0x00, 0x00, 0x00}, {0x80}, SetUpStream(1, 0x03), Start(1, 0, 0x01, 1)}))
          .End()
          .Build());
  EXPECT_EQ(decoded.calls, (Calls{"sample 4", "fm 0 2A 14", "wait 2", "sample 16", "fm 0 2A A2", "wait 1", "sample 7",
                                  "fm 0 2A 17"}));
}

// A writer that ignores DAC data is played no stream, and pays nothing for them.
struct IgnoringWriter : testing::RecordingWriter {
  static constexpr bool kIgnoresDacData = true;
};

TEST(DacStreams, AWriterThatIgnoresTheDacIsPlayedNoStream) {
  const Decoded decoded =
      Decode<IgnoringWriter>(Log().Commands(Join({SetUpStream(0), Data(0), Rate(0, 44100), Start(0, 0, 0x01, 3), Wait(3),
                                                  {0x80}}))
                                 .Build());
  EXPECT_EQ(decoded.calls, (Calls{"wait 3", "fm 0 2A 10"}));  // 0x8n still writes
}

// A stream plays on across the log's waits, each shorter than its bytes' spacing or not, and
// across the pieces a .vgz is inflated in (Decode cuts the data at every byte).
TEST(DacStreams, AStreamGoesOnAcrossWaits) {
  Bytes commands = Join({Rate(0, 4410), Start(0, 0, 0x01, 16)});
  commands.insert(commands.end(), 16, 0x7F);  // 16 waits of 16 samples: 256
  const Decoded decoded = DecodeStreams(commands);
  // 10 samples a byte: bytes 10-1F at 0, 10, ..., 150, then the 106 samples left.
  Calls expected;
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int k = 0; k < 16; ++k) {
    expected.push_back(std::string("fm 0 2A 1") + kDigits[k]);
    expected.push_back(k < 15 ? "wait 10" : "wait 106");
  }
  EXPECT_EQ(decoded.calls, expected);
  EXPECT_EQ(decoded.info.total_samples, 256u);
}

// Counts what a real log plays: the sample starts, and the DAC's bytes with their times.
struct DacCounter {
  void Begin(const LogInfo&) {}
  void Wait(std::uint64_t samples) { now += samples; }
  void FmWrite(std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
    if (port == 0 && reg == 0x2A) dac.push_back({now, data});
  }
  void PsgWrite(std::uint8_t) {}
  void DacSampleStart(std::uint64_t, std::uint32_t) { ++starts; }

  std::uint64_t now = 0;
  std::uint64_t starts = 0;
  std::vector<std::pair<std::uint64_t, std::uint8_t>> dac;
};

// Counts the DAC's bytes and the time of the last, and nothing else.
struct DacBytes {
  void Begin(const LogInfo&) {}
  void Wait(std::uint64_t samples) { now += samples; }
  void FmWrite(std::uint8_t port, std::uint8_t reg, std::uint8_t) {
    if (port != 0 || reg != 0x2A) return;
    ++count;
    last = now;
  }
  void PsgWrite(std::uint8_t) {}
  std::uint64_t now = 0, count = 0, last = 0;
};

// Streams looped over long waits play no more than 16 MiB and 256 bytes for each byte of the
// log's data together, so that their cost stays that of a log of its size; a warning says where
// they stopped.
TEST(DacStreams, TheStreamsPlayABoundedNumberOfBytes) {
  for (const std::uint8_t streams : {1, 2}) {
    VgmBuilder vgm = Log();
    for (std::uint8_t id = 0; id < streams; ++id)
      vgm.Commands(Join({SetUpStream(id), Data(id), Rate(id, 44100), FastStart(id, 1, 0x01)}));
    for (int i = 0; i < 300; ++i) vgm.Wait(65535);  // 19,660,500 samples
    const Bytes file = vgm.End().Build();
    LogInfo info;
    auto layout = ParseVgm(file, "long.vgm", info);
    ASSERT_TRUE(layout);
    DacBytes counter;
    testing::SilentStatus status;
    DecodeVgm(file, *layout, info, counter, status);
    // Each stream one byte a sample from sample 0 on: the last played is at the bound less one.
    const std::uint64_t bound = (std::uint64_t{16} << 20) + 256 * (layout->data_end - layout->data_start);
    ASSERT_LT(bound, 300u * 65535);
    EXPECT_EQ(counter.count, bound) << int{streams};
    EXPECT_EQ(counter.last, (bound - 1) / streams) << int{streams};
    EXPECT_EQ(info.warnings, std::vector<std::string>{"the DAC streams stopped at sample " + std::to_string(bound / streams) +
                                                      ", after the most bytes this program plays for a log of this "
                                                      "size: the rest is silent"})
        << int{streams};
  }
}

// The logs of tests/fixtures that play drums through streams, or through 0x8n, and the numbers
// their README gives: starts by 0x93 or 0x95, or seeks (0xE0).
TEST(DacStreams, RealLogs) {
  const struct {
    const char* name;
    std::uint64_t starts;
  } logs[] = {{"sor2.vgm", 259}, {"sonic1.vgm", 170}, {"city-lights.vgm", 725}, {"sonic2-emerald-hill.vgm", 128}};
  for (const auto& log : logs) {
    const Bytes file = testing::ReadBytes(testing::FixturePath(log.name));
    LogInfo info;
    auto layout = ParseVgm(file, log.name, info);
    ASSERT_TRUE(layout) << log.name;
    DacCounter counter;
    testing::SilentStatus status;
    DecodeVgm(file, *layout, info, counter, status);
    EXPECT_EQ(counter.starts, log.starts) << log.name;
    EXPECT_GT(counter.dac.size(), 100000u) << log.name;
    EXPECT_TRUE(info.warnings.empty()) << log.name << ": " << info.warnings.front();
  }
}

// sor2.vgm's first start (93 00, offset 0, 3,398 bytes at 13,190 Hz, the rate before it) plays
// the data block's first bytes, 3 or 4 samples apart (44,100 / 13,190 = 3.34).
TEST(DacStreams, RealLogPlaysItsBlockAtItsRate) {
  const Bytes file = testing::ReadBytes(testing::FixturePath("sor2.vgm"));
  LogInfo info;
  auto layout = ParseVgm(file, "sor2.vgm", info);
  ASSERT_TRUE(layout);
  ASSERT_EQ(file[layout->data_start], 0x67);  // the block, first of the commands
  const std::size_t block = layout->data_start + 7;
  DacCounter counter;
  testing::SilentStatus status;
  DecodeVgm(file, *layout, info, counter, status);
  ASSERT_GT(counter.dac.size(), 1000u);
  for (std::size_t k = 0; k < 1000; ++k) {
    EXPECT_EQ(counter.dac[k].second, file[block + k]) << "byte " << k;
    if (k == 0) continue;
    const std::uint64_t gap = counter.dac[k].first - counter.dac[k - 1].first;
    EXPECT_TRUE(gap == 3 || gap == 4) << "byte " << k << ": " << gap;
  }
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// A play's schedule in closed form, as the events of a stream give it, against the same play
// stepped byte by byte: how many plays come before each sample, and where skipping them leaves it.
TEST(DacPlay, SkippingAndCountingArePlayingByteByByte) {
  const std::uint32_t rates[] = {1, 4410, 8000, 13230, 44100, 44101, 66150, 88200, 100000, 300000};
  const std::uint64_t lengths[] = {1, 2, 7, 100};
  const std::vector<std::uint8_t> kept(16, 0x55);
  for (const std::uint32_t rate : rates)
    for (const std::uint64_t length : lengths)
      for (const bool loop : {false, true})
        for (const std::uint32_t later_rate : {0u, 22050u, 70000u}) {
          DacPlay play;
          play.length = length;
          play.loop = loop;
          play.SetRate(rate);
          play.Anchor(5);
          if (later_rate != 0) {  // a new rate after 3 bytes, if they leave any: it counts from the one due
            for (int i = 0; i < 3 && play.due != DacPlay::kNever; ++i) play.Next(kept);
            if (play.due == DacPlay::kNever) continue;
            play.SetRate(later_rate);
            play.Anchor(play.due - 1);
          }
          std::vector<std::uint64_t> dues;  // of each play, stepped
          DacPlay stepped = play;
          for (int k = 0; k <= 300 && stepped.due != DacPlay::kNever; ++k) {
            const std::string what = "rate " + std::to_string(rate) + " then " + std::to_string(later_rate) + ", length " +
                                     std::to_string(length) + (loop ? ", looped" : "") + ", after " + std::to_string(k);
            DacPlay skipped = play;
            skipped.Skip(static_cast<std::uint64_t>(k));
            ASSERT_EQ(skipped.due, stepped.due) << what;
            ASSERT_EQ(skipped.at, stepped.at) << what;
            ASSERT_EQ(skipped.part, stepped.part) << what;
            ASSERT_EQ(skipped.whole, stepped.whole) << what;
            dues.push_back(stepped.due);
            stepped.Next(kept);
          }
          const std::uint64_t last = dues.back() + 50;
          for (std::uint64_t sample = 0; sample < std::min<std::uint64_t>(last, 5000); ++sample) {
            const auto before = static_cast<std::uint64_t>(std::count_if(dues.begin(), dues.end(), [&](std::uint64_t due) { return due < sample; }));
            if (before == dues.size() && stepped.due != DacPlay::kNever) break;  // past what was stepped
            ASSERT_EQ(play.PlaysBefore(sample), before) << "rate " << rate << " then " << later_rate << ", length " << length
                                                        << (loop ? ", looped" : "") << ", sample " << sample;
          }
        }
}

}  // namespace
}  // namespace korvane
