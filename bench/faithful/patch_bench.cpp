// Speed of finding each note's patch: a log whose every note brings a patch not heard before.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "conversion/convert_log.h"
#include "test_support.h"

namespace korvane {
namespace {

// A GYM log of `megabytes` MB in which FM 1 plays one note a frame, each with all 29 of its
// patch registers written and 21 bits of the note's number spread over its detune/multiple
// and decay registers: every note is a patch of its own, as a log that sweeps a patch would be.
std::vector<std::uint8_t> ChangingPatchesLog(std::size_t megabytes) {
  constexpr std::uint8_t kPort0 = 0x01;
  constexpr std::uint8_t kWait = 0x00;
  std::vector<std::uint8_t> log;
  const auto write = [&log](std::uint8_t reg, std::uint8_t data) { log.insert(log.end(), {kPort0, reg, data}); };
  write(0xA4, 0x22);  // block 4, a note in the middle of the range
  write(0xA0, 0x69);
  for (std::uint32_t note = 0; log.size() < megabytes * 1'000'000; ++note) {
    write(0xB0, 0x07);  // algorithm 7: every operator a carrier, their levels aside
    for (int slot = 0; slot < 4; ++slot) {
      const auto bits = static_cast<std::uint8_t>(note >> (7 * (slot % 3)) & 0x7F);
      const auto at = static_cast<std::uint8_t>(4 * slot);
      write(static_cast<std::uint8_t>(0x30 + at), bits);  // detune and multiple
      write(static_cast<std::uint8_t>(0x40 + at), 0x10);
      write(static_cast<std::uint8_t>(0x50 + at), 0x1F);
      write(static_cast<std::uint8_t>(0x60 + at), static_cast<std::uint8_t>(slot == 3 ? bits & 0x1F : 0x05));
      write(static_cast<std::uint8_t>(0x70 + at), 0x02);
      write(static_cast<std::uint8_t>(0x80 + at), 0x27);
      write(static_cast<std::uint8_t>(0x90 + at), 0x00);
    }
    write(0x28, 0x00);  // key off, then on: a strike, where a patch is found
    write(0x28, 0xF0);
    log.push_back(kWait);
  }
  return log;
}

// The whole faithful conversion into memory, nothing shown.
void BM_ChangingPatches(benchmark::State& state) {
  const auto log = ChangingPatchesLog(static_cast<std::size_t>(state.range(0)));
  testing::SilentStatus status;
  for (auto _ : state) {
    auto converted = ConvertLog({log, "patches.gym"}, MidiTarget::Memory(), {.faithful = FaithfulOptions{}}, status);
    if (!converted) return state.SkipWithError(converted.error().Message().c_str());
    benchmark::DoNotOptimize(converted->midi.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_ChangingPatches)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangingPatches)->Arg(21)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane

BENCHMARK_MAIN();
