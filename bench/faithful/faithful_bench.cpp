// Speed of the faithful conversion: the real log in memory to the MIDI file's bytes, nothing shown,
// and of one pass of its decoding alone.
// The classic conversion's figure on the same log is engine_bench's BM_RealLog.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "conversion/convert_log.h"
#include "faithful/faithful_interpreter.h"
#include "conversion/convert_faithfully.h"
#include "faithful/track_builder.h"
#include "midi/midi_file.h"
#include "logs/read_log.h"
#include "test_support.h"

namespace korvane {
namespace {

// Hears about every command and shows nothing: the loop pays for reporting, not for drawing.
using EveryCommand = testing::EveryCommandStatus;

std::vector<std::uint8_t> RealLog() {
  std::ifstream in(KORVANE_FIXTURES "/arrow-flash.gym", std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The real log's commands 197 times over, 67 MB, as bench/cli/run makes its long log.
std::vector<std::uint8_t> LongLog() {
  const auto real = RealLog();
  constexpr std::size_t kHeader = 428;  // the GYMX header before the commands
  std::vector<std::uint8_t> log;
  for (int i = 0; i < 197; ++i) log.insert(log.end(), real.begin() + kHeader, real.end());
  return log;
}

// Asks for no progress at all.
using NoProgress = testing::SilentStatus;

// Each iteration loads the log `name` from its bytes, converts it (a pass to learn the song, a
// pass to write the tracks) and makes the file's bytes.
template <typename Status>
void Convert(benchmark::State& state, const std::vector<std::uint8_t>& bytes, const char* name) {
  Status status;
  std::size_t midi_bytes = 0;
  for (auto _ : state) {
    auto log = LoadLog(bytes, name);
    if (!log) return state.SkipWithError("load failed");
    MemoryOutput midi;
    MidiFileWriter file(midi, "bench.mid");
    OutputGroup no_patch_files;
    if (!ConvertFaithfully(std::move(*log), name, file, {}, status, no_patch_files)) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(midi.bytes().data());
    midi_bytes = midi.bytes().size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["midi_bytes"] = static_cast<double>(midi_bytes);
}

// Takes the records and keeps none, as a pass that only looks at them.
class Discard : public faithful::RecordSink {
 public:
  void Take(int, const faithful::VoiceRecord& record) override { benchmark::DoNotOptimize(&record); }
};

// One pass of the decoding alone: the log into a fresh interpreter whose records go by.
template <bool kLong = false>
void FaithfulDecode(benchmark::State& state) {
  const auto bytes = kLong ? LongLog() : RealLog();
  auto log = LoadLog(bytes, "bench.gym");
  if (!log) return state.SkipWithError("load failed");
  NoProgress status;
  for (auto _ : state) {
    Discard records;
    faithful::FaithfulInterpreter interpreter(records, /*keeps_dac=*/true);
    if (!DecodeLog(*log, "bench.gym", interpreter, status)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(&interpreter.Finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
void BM_FaithfulDecode_NoProgress(benchmark::State& state) { FaithfulDecode(state); }
void BM_FaithfulDecode67MB_NoProgress(benchmark::State& state) { FaithfulDecode<true>(state); }

void BM_FaithfulRealLog(benchmark::State& state) { Convert<EveryCommand>(state, RealLog(), "bench.gym"); }
void BM_FaithfulRealLog_NoProgress(benchmark::State& state) { Convert<NoProgress>(state, RealLog(), "bench.gym"); }

// The same through the entry point, loading the log's bytes each time (copied in, as read).
void BM_FaithfulRealLog_EntryPoint(benchmark::State& state) {
  const auto bytes = RealLog();
  EveryCommand status;
  for (auto _ : state) {
    auto converted = ConvertLog({bytes, "bench.gym"}, MidiTarget::Memory(), {.faithful = FaithfulOptions{}}, status);
    if (!converted) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(converted->midi.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// A VGM log whose drums are DAC streams: 3.6 M stream bytes, whose samples the interpreter
// learns from the streams' events.
void BM_FaithfulStreamsLog(benchmark::State& state) {
  std::ifstream in(KORVANE_FIXTURES "/city-lights.vgm", std::ios::binary);
  Convert<NoProgress>(state, std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), "bench.vgm");
}

// Each real log of the archive bench/cli/run converts (the fixtures), to see which costs what;
// city-lights.vgm is BM_FaithfulStreamsLog.
void BM_FaithfulFixture(benchmark::State& state, const char* name) {
  std::ifstream in(std::string(KORVANE_FIXTURES "/") + name, std::ios::binary);
  Convert<NoProgress>(state, std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), name);
}

BENCHMARK(BM_FaithfulStreamsLog)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaithfulFixture, arrow_flash, "arrow-flash.gym")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaithfulFixture, genesis_song, "genesis-song.vgz")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaithfulFixture, sor2, "sor2.vgm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaithfulFixture, sonic1, "sonic1.vgm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaithfulFixture, sonic2_emerald_hill, "sonic2-emerald-hill.vgm")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaithfulDecode_NoProgress);
BENCHMARK(BM_FaithfulDecode67MB_NoProgress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FaithfulRealLog);
BENCHMARK(BM_FaithfulRealLog_NoProgress);
BENCHMARK(BM_FaithfulRealLog_EntryPoint);

}  // namespace
}  // namespace korvane

BENCHMARK_MAIN();
