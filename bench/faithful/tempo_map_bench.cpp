// How long finding a song's tempo map takes: a real log's onsets, once and over a 67 MB log, and made songs of growing length.
#include <benchmark/benchmark.h>

#include <random>

#include "faithful/faithful_interpreter.h"
#include "faithful/tempo_map.h"
#include "logs/read_log.h"
#include "test_support.h"
#include "timeline_song.h"

namespace korvane::faithful {
namespace {

void BM_TempoMapRealLog(benchmark::State& state) {
  FaithfulInterpreter interpreter;
  korvane::testing::SilentStatus status;
  auto info = ReadLog(korvane::testing::FixturePath("arrow-flash.gym"), interpreter, status);
  if (!info) {
    state.SkipWithError("arrow-flash.gym does not read");
    return;
  }
  const VoiceTimeline& timeline = interpreter.Finish();
  const std::vector<std::uint64_t> onsets = NoteOnsets(timeline);
  for (auto _ : state) benchmark::DoNotOptimize(FindTempoMap({onsets, kSamplesPerFrame, timeline.end_sample, {}}));
  state.counters["onsets"] = static_cast<double>(onsets.size());
}

// The real log's onsets over and over, as many times as fill a 67 MB log: how the map's cost
// grows with a long log of real music, a change of grid at every seam.
void BM_TempoMapRealLog67MB(benchmark::State& state) {
  FaithfulInterpreter interpreter;
  korvane::testing::SilentStatus status;
  const std::string path = korvane::testing::FixturePath("arrow-flash.gym");
  auto info = ReadLog(path, interpreter, status);
  if (!info) {
    state.SkipWithError("arrow-flash.gym does not read");
    return;
  }
  const VoiceTimeline& timeline = interpreter.Finish();
  const std::vector<std::uint64_t> once = NoteOnsets(timeline);
  constexpr std::uint64_t kLogBytes = 67'000'000;
  const std::uint64_t log_bytes = korvane::testing::ReadBytes(path).size();
  const std::uint64_t copies = kLogBytes / log_bytes + 1;
  std::vector<std::uint64_t> onsets;
  for (std::uint64_t copy = 0; copy < copies; ++copy)
    for (const std::uint64_t s : once) onsets.push_back(s + copy * timeline.end_sample);
  const std::uint64_t end = copies * timeline.end_sample;
  for (auto _ : state) benchmark::DoNotOptimize(FindTempoMap({onsets, kSamplesPerFrame, end, {}}));
  state.counters["onsets"] = static_cast<double>(onsets.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * copies * log_bytes));
}

// A song of `state.range(0)` minutes on rows of 7 frames, a note on most rows.
void BM_TempoMapMinutes(benchmark::State& state) {
  std::mt19937 random(1);
  std::vector<std::uint64_t> onsets;
  const std::uint64_t rows = static_cast<std::uint64_t>(state.range(0)) * 60 * 60 / 7;
  for (std::uint64_t row = 0; row < rows; ++row)
    if (random() % 4 != 0) onsets.push_back(row * 7 * kSamplesPerFrame);
  const std::uint64_t end = rows * 7 * kSamplesPerFrame;
  for (auto _ : state) benchmark::DoNotOptimize(FindTempoMap({onsets, kSamplesPerFrame, end, {}}));
}

BENCHMARK(BM_TempoMapRealLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TempoMapRealLog67MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TempoMapMinutes)->Arg(2)->Arg(20)->Arg(120)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane::faithful

BENCHMARK_MAIN();
