// The DAC streams heard as events against the same streams played byte by byte: the samples the
// faithful interpreter makes of them must be the same, on made logs and on the real ones.
#include "faithful/dac_sampler.h"

#include <gtest/gtest.h>

#include <filesystem>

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
    if (a.start != b.start || a.end != b.end || a.origin != b.origin || a.rate != b.rate || a.kept_at != b.kept_at ||
        a.kept != b.kept || a.length != b.length || a.crossings != b.crossings || a.peak != b.peak ||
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

std::string Compare(const Bytes& file) {
  FaithfulInterpreter heard;
  const Samples events = SamplesOf(file, heard, heard);
  ByteByByte played;
  const Samples bytes = SamplesOf(file, played, played.interpreter);
  return Difference(events, bytes);
}

TEST(DacSampler, DebugMadeLogs) {
  for (const auto& entry : std::filesystem::directory_iterator("/tmp/dacid/logs")) {
    const std::string diff = Compare(testing::ReadBytes(entry.path().string()));
    EXPECT_EQ(diff, "") << entry.path();
  }
}

}  // namespace
}  // namespace korvane
