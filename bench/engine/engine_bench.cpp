// Speed of the engine alone: a command stream in memory to TrackData, nothing shown.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <random>

#include "conversion/gym_file.h"
#include "conversion/gym_reader.h"

namespace korvane {
namespace {

// Hears about every command and shows nothing: the loop pays for reporting, not for drawing.
class EveryCommand : public StatusLine {
 public:
  void SetText(std::string_view) override {}
  void ProcessPendingEvents() override {}
  std::uint64_t ShowProgress(std::uint64_t position, std::uint64_t) override { return position + 1; }
};

// Asks for no progress at all.
class NoProgress : public EveryCommand {
 public:
  std::uint64_t ShowProgress(std::uint64_t, std::uint64_t) override { return UINT64_MAX; }
};

std::vector<std::uint8_t> RealLog() {
  std::ifstream in(KORVANE_FIXTURES "/arrow-flash.gym", std::ios::binary);
  auto gym = ParseGym(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), "arrow-flash.gym");
  return gym ? std::move(gym->commands) : std::vector<std::uint8_t>{};
}

// 32 MiB of frames as a game's sound driver writes them: a few DAC samples, then for each
// FM channel its pitch (vibrato moves it across semitones now and then), an operator level,
// now and then a key-off and key-on, a stereo or algorithm write; a few PSG writes.
std::vector<std::uint8_t> SyntheticLog() {
  std::mt19937 random(2612);
  std::vector<std::uint8_t> log;
  log.reserve(32 << 20);
  auto write = [&log](std::uint8_t port, std::uint8_t reg, std::uint8_t data) { log.insert(log.end(), {port, reg, data}); };
  std::array<int, 6> fnumber{};
  for (int& f : fnumber) f = 600 + static_cast<int>(random() % 600);
  while (log.size() < (32u << 20) - 256) {
    for (unsigned i = random() % 8; i > 0; --i) write(1, 0x2A, static_cast<std::uint8_t>(random()));
    for (std::uint8_t channel = 0; channel < 6; ++channel) {
      const std::uint8_t port = channel < 3 ? 1 : 2;
      const std::uint8_t offset = channel % 3;
      const std::uint8_t code = channel < 3 ? channel : channel + 1;  // 0x28's channel codes
      fnumber[channel] += static_cast<int>(random() % 9) - 4;
      fnumber[channel] = std::clamp(fnumber[channel], 450, 1900);
      write(port, 0xA4 + offset, static_cast<std::uint8_t>(0x20 | fnumber[channel] >> 8));
      write(port, 0xA0 + offset, static_cast<std::uint8_t>(fnumber[channel]));
      write(port, 0x4C + offset, static_cast<std::uint8_t>(random() & 0x7F));
      const auto roll = random() % 64;
      if (roll == 0) write(1, 0x28, code);
      if (roll < 2) write(1, 0x28, 0xF0 | code);
      if (roll == 3) write(port, 0xB4 + offset, static_cast<std::uint8_t>(random() & 0xC0));
      if (roll == 4) write(port, 0xB0 + offset, static_cast<std::uint8_t>(random() & 0x3F));
    }
    for (unsigned i = random() % 4; i > 0; --i) log.insert(log.end(), {0x03, static_cast<std::uint8_t>(random())});
    log.push_back(0x00);
  }
  return log;
}

template <typename Status>
void Decode(benchmark::State& state, const std::vector<std::uint8_t>& log) {
  basKorvane module;
  Status status;
  for (auto _ : state) {
    module.GymData = log;  // the copy stands in for the read; the loop dominates
    if (!DecodeGymData(module, "bench.gym", status)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(module.TrackData.bytes().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
  state.counters["track_bytes"] = static_cast<double>(module.TrackData.size());
}

void BM_RealLog(benchmark::State& state) { Decode<EveryCommand>(state, RealLog()); }
void BM_RealLog_NoProgress(benchmark::State& state) { Decode<NoProgress>(state, RealLog()); }
void BM_Synthetic32MiB(benchmark::State& state) { Decode<EveryCommand>(state, SyntheticLog()); }
void BM_Synthetic32MiB_NoProgress(benchmark::State& state) { Decode<NoProgress>(state, SyntheticLog()); }

BENCHMARK(BM_RealLog);
BENCHMARK(BM_RealLog_NoProgress);
BENCHMARK(BM_Synthetic32MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Synthetic32MiB_NoProgress)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane

BENCHMARK_MAIN();
