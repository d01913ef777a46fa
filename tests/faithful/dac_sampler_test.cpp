// The DAC streams heard as events against the same streams played byte by byte: the samples the
// faithful interpreter makes of them must be the same, on made logs and on the real ones.
#include "faithful/dac_sampler.h"

#include <gtest/gtest.h>


#include "faithful/faithful_interpreter.h"
#include "logs/read_log.h"
#include "test_support.h"
#include "vgm_builder.h"

namespace korvane {
namespace {

using faithful::DacSample;
using faithful::FaithfulInterpreter;
using testing::Bytes;
using testing::SilentStatus;
using testing::VgmBuilder;

// The interpreter without its hook for streams: the reader plays it every stream byte.
struct ByteByByte {
  void Begin(const LogInfo& info) { interpreter.Begin(info); }
  void Wait(std::uint64_t samples) { interpreter.Wait(samples); }
  void FmWrite(std::uint8_t port, std::uint8_t reg, std::uint8_t data) { interpreter.FmWrite(port, reg, data); }
  void PsgWrite(std::uint8_t data) { interpreter.PsgWrite(data); }
  void DacSampleStart(std::uint64_t offset, std::uint32_t rate) { interpreter.DacSampleStart(offset, rate); }
  FaithfulInterpreter interpreter;
};
static_assert(!HearsDacStreams<ByteByByte>);

struct Samples {
  std::vector<DacSample> samples;
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> warnings;
};

template <typename W>
Samples SamplesOf(const Bytes& file, W& writer, FaithfulInterpreter& interpreter) {
  auto log = LoadLog(file, "made.vgm");
  EXPECT_TRUE(log) << log.error().Message();
  if (!log) return {};
  SilentStatus status;
  writer.Begin(log->info);
  EXPECT_TRUE(DecodeLog(*log, "made.vgm", writer, status));
  const faithful::VoiceTimeline& timeline = interpreter.Finish();
  return {timeline.dac, timeline.dac_bytes, log->info.warnings};
}

// The first sample that differs, or "" when none does.
std::string Difference(const Samples& events, const Samples& bytes) {
  if (events.warnings != bytes.warnings) return "the warnings";
  const std::size_t common = std::min(events.samples.size(), bytes.samples.size());
  for (std::size_t i = 0; i < common; ++i) {
    const DacSample& a = events.samples[i];
    const DacSample& b = bytes.samples[i];
    const auto kept = [](const Samples& s, const DacSample& d) {
      return std::vector<std::uint8_t>(s.bytes.begin() + static_cast<std::ptrdiff_t>(d.kept_at),
                                       s.bytes.begin() + static_cast<std::ptrdiff_t>(d.kept_at + d.kept));
    };
    if (a.start != b.start || a.end != b.end || a.origin != b.origin || a.rate != b.rate || a.kept != b.kept || a.length != b.length || a.crossings != b.crossings || a.peak != b.peak ||
        kept(events, a) != kept(bytes, b))
      return "sample " + std::to_string(i) + ": start " + std::to_string(a.start) + "/" + std::to_string(b.start) +
             " end " + std::to_string(a.end) + "/" + std::to_string(b.end) + " origin " + std::to_string(a.origin) + "/" +
             std::to_string(b.origin) + " length " + std::to_string(a.length) + "/" + std::to_string(b.length) +
             " kept " + std::to_string(a.kept) + "/" + std::to_string(b.kept) + " at " + std::to_string(a.kept_at) + "/" +
             std::to_string(b.kept_at) + " rate " + std::to_string(a.rate) + "/" + std::to_string(b.rate) + " crossings " +
             std::to_string(a.crossings) + "/" + std::to_string(b.crossings) + " peak " + std::to_string(a.peak) + "/" +
             std::to_string(b.peak);
  }
  if (events.samples.size() != bytes.samples.size())
    return std::to_string(events.samples.size()) + " samples, not " + std::to_string(bytes.samples.size());
  return "";
}

// The log's samples heard as events against those of its bytes: what differs, and the byte
// form's samples and warnings.
std::pair<std::string, Samples> Compare(const Bytes& file) {
  FaithfulInterpreter heard;
  const Samples events = SamplesOf(file, heard, heard);
  ByteByByte played;
  Samples bytes = SamplesOf(file, played, played.interpreter);
  return {Difference(events, bytes), std::move(bytes)};
}

// The stream commands, little-endian, stream 0 unless told.
Bytes Rate(std::uint32_t hz, std::uint8_t id = 0) {
  return {0x92, id, static_cast<std::uint8_t>(hz), static_cast<std::uint8_t>(hz >> 8), static_cast<std::uint8_t>(hz >> 16),
          static_cast<std::uint8_t>(hz >> 24)};
}
Bytes Start(std::uint32_t offset, std::uint8_t mode, std::uint32_t length, std::uint8_t id = 0) {
  Bytes bytes = {0x93, id};
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
  bytes.push_back(mode);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  return bytes;
}
Bytes FastStart(std::uint16_t block, std::uint8_t flags = 0, std::uint8_t id = 0) {
  return {0x95, id, static_cast<std::uint8_t>(block), static_cast<std::uint8_t>(block >> 8), flags};
}
Bytes Data(std::uint8_t step, std::uint8_t base = 0, std::uint8_t id = 0) { return {0x91, id, 0x00, step, base}; }
Bytes Stop(std::uint8_t id = 0) { return {0x94, id}; }
Bytes Dac(std::uint8_t byte) { return {0x52, 0x2A, byte}; }
Bytes DacOn(bool on) { return {0x52, 0x2B, static_cast<std::uint8_t>(on ? 0x80 : 0x00)}; }

// A drum: loud with a quiet gap (a pause inside a long enough play), then a quiet tail.
Bytes Drum(int loud, int gap, int tail, int period) {
  Bytes bytes;
  for (int i = 0; i < loud; ++i) bytes.push_back((i / period) % 2 ? 0xE0 : 0x20);
  bytes.insert(bytes.end(), gap, 0x81);
  for (int i = 0; i < loud; ++i) bytes.push_back((i / (period * 2)) % 2 ? 0xB0 : 0x50);
  bytes.insert(bytes.end(), tail, 0x7F);
  return bytes;
}

// Block 0: a short drum (offsets 0-599); block 1: one with a quarter second's gap, played slowly;
// block 2: one whose gap at 4,410 Hz, 10 samples a byte, is a pause or not as the log's waits
// fall: 1,103 bytes from the last loud byte to the next, 11,030 samples, against a pause of
// 11,025 after the last loud byte's end, 1 to 10 samples after it.
Bytes Bank0() { return Drum(200, 100, 100, 3); }
Bytes Bank1() { return Drum(3000, 3200, 500, 7); }
Bytes Bank2() { return Drum(50, 1102, 10, 2); }

// A log whose stream 0 plays the DAC: the bank's two blocks, the DAC on, then `commands` each
// followed by a wait of its own, `waits` (a cycle) between them, so that each play falls
// differently on the log's waits.
Bytes Log(const std::vector<Bytes>& commands, const std::vector<std::uint16_t>& waits = {735}) {
  VgmBuilder vgm(0x160);
  vgm.Field(0x2C, kNtscFmClock).DataBlock(0x00, Bank0()).DataBlock(0x00, Bank1()).DataBlock(0x00, Bank2());
  vgm.Commands(DacOn(true)).Commands({0x90, 0x00, 0x02, 0x00, 0x2A}).Commands(Data(1));
  for (std::size_t i = 0; i < commands.size(); ++i) {
    vgm.Commands(commands[i]);
    const std::uint16_t wait = waits[i % waits.size()];
    // A wait in short pieces, then in one: a play's end falls within one or at its end.
    for (std::uint16_t done = 0; done < wait;) {
      const std::uint16_t piece = std::min<std::uint16_t>(static_cast<std::uint16_t>(wait - done), i % 3 == 0 ? 3 : wait);
      vgm.Wait(piece);
      done = static_cast<std::uint16_t>(done + piece);
    }
  }
  return vgm.End().Build();
}

// The same commands, `times` times over.
std::vector<Bytes> Again(const std::vector<Bytes>& commands, int times) {
  std::vector<Bytes> all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), commands.begin(), commands.end());
  return all;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

struct Case {
  const char* what;
  Bytes log;
};

// Each log's plays come again and again, at other times: the second and later are taken again.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"a fast start, played to its end", Log(Again({Join({Rate(8000), FastStart(0)})}, 12), {735, 1000, 2205})},
      {"one place at several rates and lengths", Log(Again({Join({Rate(8000), Start(0, 0x01, 200)}), Join({Rate(8100), Start(0, 0x01, 150)}),
                                                             Join({Rate(7900), FastStart(0)}), Join({Rate(13000), Start(100, 0x01, 120)})}, 4),
                                                       {500, 300, 700, 91})},
      {"cut short by the next start", Log(Again({Join({Rate(8000), FastStart(0)})}, 12), {100, 200, 333})},
      {"a start by offset and length", Log(Again({Join({Rate(11025), Start(50, 0x01, 300)})}, 8), {1000, 77})},
      {"a length in milliseconds", Log(Again({Join({Rate(16000), Start(0, 0x02, 30)})}, 8), {2000, 901})},
      {"to the bank's end", Log(Again({Join({Rate(44100), Start(500, 0x03, 0)})}, 8), {65535, 13})},
      {"length mode 0, from the same place", Log(Again({Join({Rate(8000), Start(10, 0x01, 200)}), Start(0xFFFFFFFF, 0x00, 0)}, 6), {600})},
      {"reverse", Log(Again({Join({Rate(8000), FastStart(0, 0x10)})}, 8), {1500, 999})},
      {"loop", Log(Again({Join({Rate(8000), FastStart(0, 0x01)}), Stop()}, 6), {4000, 1000})},
      {"reverse and loop", Log(Again({Join({Rate(22050), Start(0, 0x91, 150)}), Stop()}, 6), {3000, 10})},
      {"a step of 3 from a base of 2", Log(Again({Join({Data(3, 2), Rate(8000), FastStart(0)}), Data(1)}, 6), {800})},
      {"a step of 0: one byte over and over", Log(Again({Join({Data(0), Rate(8000), Start(5, 0x01, 100)}), Data(1)}, 4), {800})},
      {"faster than the sample rate", Log(Again({Join({Rate(100000), FastStart(0)})}, 8), {300, 17})},
      {"a little faster, looped", Log(Again({Join({Rate(50000), FastStart(0, 0x01)}), Stop()}, 6), {2000, 71})},
      {"stopped mid-play", Log(Again({Join({Rate(8000), FastStart(0)}), Stop()}, 8), {400, 900})},
      {"every stream stopped", Log(Again({Join({Rate(8000), FastStart(0)}), Stop(0xFF)}, 8), {400, 900})},
      {"started again mid-play", Log(Again({Join({Rate(8000), FastStart(0), Rate(8000)}), FastStart(0)}, 8), {300, 700})},
      {"a start past the bank: silence", Log(Again({Join({Rate(8000), Start(70000, 0x01, 100)}), FastStart(0)}, 4), {900})},
      {"reaching past the bank", Log(Again({Join({Rate(44100), Start(3000, 0x01, 2000)})}, 4), {2500})},
      {"a pause inside a slow play", Log(Again({Join({Rate(4000), FastStart(1)})}, 4), {65535, 30000})},
      {"a pause that hangs on where the log waits", Log(Again({Join({Rate(4410), FastStart(2)})}, 8), {30001, 30003, 30007})},
      {"a pause inside a play as fast as the log", Log(Again({Join({Rate(44100), FastStart(1)})}, 4), {20000, 3000})},
      {"a fast start of a block that is not there", Log(Again({Join({Rate(8000), FastStart(0)}), FastStart(9)}, 4), {300})},
      {"no rate, then one", Log(Again({Join({Rate(0), FastStart(0)}), Rate(8000)}, 4), {300})},
      // The plays other DAC events break into.
      {"a rate changed mid-play", Log(Again({Join({Rate(8000), FastStart(0)}), Rate(20000), Rate(5000)}, 4), {200, 150})},
      {"the DAC off and on mid-play", Log(Again({Join({Rate(8000), FastStart(0)}), DacOn(false), DacOn(true)}, 4), {150})},
      {"the DAC off through a play", Log(Again({Join({DacOn(false), Rate(8000), FastStart(0)}), DacOn(true)}, 4), {300})},
      {"channel 6's outputs written mid-play", Log(Again({Join({Rate(8000), FastStart(0)}), Bytes{0x53, 0xB6, 0xC0}}, 4), {150})},
      {"a step changed mid-play", Log(Again({Join({Data(1), Rate(8000), FastStart(0)}), Data(2)}, 4), {200})},
      {"a stream moved off the DAC mid-play", Log(Again({Join({Rate(8000), FastStart(0)}), Bytes{0x90, 0x00, 0x02, 0x01, 0x2A},
                                                         Bytes{0x90, 0x00, 0x02, 0x00, 0x2A}}, 3), {300})},
      {"a data block mid-play", Log(Again({Join({Rate(8000), Start(60000, 0x01, 4000)}), Join({Bytes{0x67, 0x66, 0x00, 0x00, 0x10, 0x00, 0x00}, Bytes(4096, 0xF0)}), Stop()}, 2), {300})},
  };
  return cases;
}

TEST(DacSampler, StreamsHeardAsEventsMakeTheSamplesTheirBytesMake) {
  for (const Case& c : Cases()) {
    const auto [difference, bytes] = Compare(c.log);
    EXPECT_GE(bytes.samples.size(), 2u) << c.what;
    EXPECT_EQ(difference, "") << c.what;
  }
}

// The sources of a log's DAC bytes, each its commands by place in Log's list (none: {}): the
// log of them all, and the log of each alone.
struct Apart {
  const char* what;
  std::vector<std::vector<Bytes>> sources;  // the log's own bytes first, where it has them; then the streams by number
  std::vector<std::uint16_t> waits;
};

Bytes Together(const Apart& c, int times) {
  std::vector<Bytes> all;
  for (std::size_t i = 0; i < c.sources.front().size(); ++i) {
    Bytes joined;
    for (const auto& source : c.sources) joined.insert(joined.end(), source[i].begin(), source[i].end());
    all.push_back(joined);
  }
  return Log(Again(all, times), c.waits);
}

// Two streams set up on the DAC, stream 1 reading the bank a byte at a time.
const Bytes kSetUpStream1 = Join({Bytes{0x90, 0x01, 0x02, 0x00, 0x2A}, Data(1, 0, 1)});

// Where several sources play the DAC at once, each is heard as it would be alone: the samples
// are those of each source's log without the others, played byte by byte, in the order they
// start (at the same sample, the log's own first, then the streams by number).
TEST(DacSampler, EachSourceIsHeardAsIfItPlayedAlone) {
  const Apart cases[] = {
      {"the DAC's own bytes mid-play",
       {{{}, Join({Dac(0xF0), Dac(0x10)}), Dac(0x80)}, {Join({Rate(8000), FastStart(0)}), {}, {}}}, {150}},
      {"a loud byte of the DAC's own just before a start", {{Dac(0x10), Dac(0x80)}, {Join({Rate(8000), FastStart(0)}), {}}}, {300}},
      {"a seek mid-play",
       {{{}, Bytes{0xE0, 0x10, 0x00, 0x00, 0x00}, Dac(0x90)}, {Join({Rate(8000), FastStart(0)}), {}, {}}}, {150}},
      {"a second stream started mid-play",
       {{Join({Rate(8000), FastStart(0)}), {}, {}}, {Join({kSetUpStream1, Rate(16000, 1)}), FastStart(1, 0, 1), Stop(1)}}, {300}},
      {"two streams started at the same sample: a long loop and a short drum",
       {{Join({Rate(8000), FastStart(1, 0x01)}), {}, Stop()}, {Join({kSetUpStream1, Rate(11025, 1), FastStart(0, 0, 1)}), {}, {}}},
       {735, 2205, 1000}},
      {"three streams, one looped and stopped",
       {{Join({Rate(8000), FastStart(0)}), {}}, {Join({kSetUpStream1, Rate(16000, 1), FastStart(2, 0, 1)}), {}},
        {Join({Bytes{0x90, 0x07, 0x02, 0x00, 0x2A}, Data(1, 0, 7), Rate(4000, 7), FastStart(1, 0x01, 7)}), Stop(7)}},
       {500, 700}},
  };
  for (const Apart& c : cases) {
    const int times = 4;
    FaithfulInterpreter heard;
    const Samples together = SamplesOf(Together(c, times), heard, heard);
    Samples alone;
    for (std::size_t s = 0; s < c.sources.size(); ++s) {
      Apart one = c;
      for (std::size_t other = 0; other < c.sources.size(); ++other)
        if (other != s) one.sources[other].assign(c.sources[s].size(), Bytes{});
      ByteByByte played;
      const Samples source = SamplesOf(Together(one, times), played, played.interpreter);
      for (DacSample sample : source.samples) {
        const std::uint64_t kept_at = sample.kept_at;
        sample.kept_at = alone.bytes.size();
        alone.bytes.insert(alone.bytes.end(), source.bytes.begin() + static_cast<std::ptrdiff_t>(kept_at),
                           source.bytes.begin() + static_cast<std::ptrdiff_t>(kept_at + sample.kept));
        alone.samples.push_back(sample);
      }
    }
    std::stable_sort(alone.samples.begin(), alone.samples.end(), [](const DacSample& a, const DacSample& b) { return a.start < b.start; });
    alone.warnings = together.warnings;
    EXPECT_GT(together.samples.size(), std::size_t{times}) << c.what;  // more than one source's
    EXPECT_EQ(Difference(together, alone), "") << c.what;
  }
}

// A stream looped over long waits is cut where its bytes would be, and says so alike.
TEST(DacSampler, TheCutOnWhatStreamsPlayIsTheSame) {
  VgmBuilder vgm(0x160);
  vgm.Field(0x2C, kNtscFmClock).DataBlock(0x00, Bank0()).Commands(DacOn(true));
  vgm.Commands(Join({{0x90, 0x00, 0x02, 0x00, 0x2A}, Data(1), Rate(44100), FastStart(0, 0x01)}));
  for (int i = 0; i < 300; ++i) vgm.Wait(65535);  // past 16 MiB of samples
  vgm.Wait(100).Commands(FastStart(0)).Wait(1000);
  const auto [difference, bytes] = Compare(vgm.End().Build());
  ASSERT_EQ(bytes.warnings.size(), 1u);
  EXPECT_EQ(difference, "");
}

TEST(DacSampler, RealLogsMakeTheSameSamplesEitherWay) {
  for (const char* name : {"city-lights.vgm", "sor2.vgm", "sonic1.vgm", "sonic2-emerald-hill.vgm", "genesis-song.vgz"}) {
    EXPECT_EQ(Compare(testing::ReadBytes(testing::FixturePath(name))).first, "") << name;
  }
}

}  // namespace
}  // namespace korvane
