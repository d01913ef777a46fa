// Speed of the faithful conversion: the real log in memory to the MIDI file's bytes, nothing shown,
// and of its decoding alone.
// The classic conversion's figure on the same log is engine_bench's BM_RealLog.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

#include "conversion/convert_log.h"
#include "faithful/faithful_interpreter.h"
#include "faithful/gym_pieces.h"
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

// The log loaded once; each iteration decodes it, builds the tracks and makes the file's bytes.
template <typename Status>
void Convert(benchmark::State& state) {
  const auto bytes = RealLog();
  auto log = LoadLog(bytes, "bench.gym");
  if (!log) return state.SkipWithError("load failed");
  Status status;
  std::size_t midi_bytes = 0;
  for (auto _ : state) {
    faithful::FaithfulInterpreter interpreter;
    if (!faithful::DecodeFaithfully(*log, "bench.gym", interpreter, status)) state.SkipWithError("decode failed");
    auto tracks = faithful::BuildTracks(interpreter.Finish(), log->info, {}, "bench");
    MemoryOutput midi;
    MidiFileWriter file(midi, "bench.mid");
    if (!file.WriteTracks(faithful::kFormat, faithful::kTicksPerQuarter, tracks)) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(midi.bytes().data());
    midi_bytes = midi.bytes().size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["midi_bytes"] = static_cast<double>(midi_bytes);
}

// The decoding alone: the log into a fresh interpreter, up to the timeline it finishes with; in
// pieces on threads as a conversion decodes it (a log of a MiB or more), and in one piece.
template <bool kInPieces, bool kLong = false>
void FaithfulDecode(benchmark::State& state) {
  const auto bytes = kLong ? LongLog() : RealLog();
  auto log = LoadLog(bytes, "bench.gym");
  if (!log) return state.SkipWithError("load failed");
  NoProgress status;
  for (auto _ : state) {
    faithful::FaithfulInterpreter interpreter;
    const bool decoded = kInPieces ? faithful::DecodeFaithfully(*log, "bench.gym", interpreter, status).ok()
                                   : DecodeLog(*log, "bench.gym", interpreter, status).ok();
    if (!decoded) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(&interpreter.Finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
void BM_FaithfulDecode_NoProgress(benchmark::State& state) { FaithfulDecode<true>(state); }
void BM_FaithfulDecodeInOne_NoProgress(benchmark::State& state) { FaithfulDecode<false>(state); }
void BM_FaithfulDecode67MB_NoProgress(benchmark::State& state) { FaithfulDecode<true, true>(state); }
void BM_FaithfulDecode67MBInOne_NoProgress(benchmark::State& state) { FaithfulDecode<false, true>(state); }

void BM_FaithfulRealLog(benchmark::State& state) { Convert<EveryCommand>(state); }
void BM_FaithfulRealLog_NoProgress(benchmark::State& state) { Convert<NoProgress>(state); }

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
  const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  auto log = LoadLog(bytes, "bench.vgm");
  if (!log) return state.SkipWithError("load failed");
  NoProgress status;
  for (auto _ : state) {
    faithful::FaithfulInterpreter interpreter;
    if (!faithful::DecodeFaithfully(*log, "bench.vgm", interpreter, status)) state.SkipWithError("decode failed");
    auto tracks = faithful::BuildTracks(interpreter.Finish(), log->info, {}, "bench");
    MemoryOutput midi;
    MidiFileWriter file(midi, "bench.mid");
    if (!file.WriteTracks(faithful::kFormat, faithful::kTicksPerQuarter, tracks)) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(midi.bytes().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_FaithfulStreamsLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaithfulDecode_NoProgress);
BENCHMARK(BM_FaithfulDecodeInOne_NoProgress);
BENCHMARK(BM_FaithfulDecode67MB_NoProgress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FaithfulDecode67MBInOne_NoProgress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FaithfulRealLog);
BENCHMARK(BM_FaithfulRealLog_NoProgress);
BENCHMARK(BM_FaithfulRealLog_EntryPoint);

}  // namespace
}  // namespace korvane

BENCHMARK_MAIN();
