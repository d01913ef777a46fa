// Speed of the engine alone: a command stream in memory to TrackData, nothing shown.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <random>

#include "classic/classic_writer.h"
#include "logs/read_log.h"
#include "hostile_inputs.h"
#include "test_support.h"
#include "vgm_builder.h"

namespace korvane {
namespace {

using testing::GymCommandsOf;

// Hears about every command and shows nothing: the loop pays for reporting, not for drawing.
using EveryCommand = testing::EveryCommandStatus;

// Asks for no progress at all.
using NoProgress = testing::SilentStatus;

std::vector<std::uint8_t> RealLog() {
  std::ifstream in(KORVANE_FIXTURES "/arrow-flash.gym", std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// 32 MiB of frames as a game's sound driver writes them, running the same routine every
// frame: DAC samples, then for each FM channel its pitch (a vibrato that crosses semitones
// now and then) and an operator level; a new note on one channel every few frames, a stereo
// and an algorithm write with it; a PSG write. The values vary, the shape does not.
std::vector<std::uint8_t> SyntheticLog() {
  std::mt19937 random(2612);
  std::vector<std::uint8_t> log;
  log.reserve(32 << 20);
  auto write = [&log](std::uint8_t port, std::uint8_t reg, std::uint8_t data) { log.insert(log.end(), {port, reg, data}); };
  std::array<int, 6> fnumber{};
  for (int& f : fnumber) f = 600 + static_cast<int>(random() % 600);
  for (unsigned frame = 0; log.size() < (32u << 20) - 256; ++frame) {
    for (int i = 0; i < 4; ++i) write(1, 0x2A, static_cast<std::uint8_t>(random()));
    for (std::uint8_t channel = 0; channel < 6; ++channel) {
      const std::uint8_t port = channel < 3 ? 1 : 2;
      const std::uint8_t offset = channel % 3;
      fnumber[channel] = std::clamp(fnumber[channel] + static_cast<int>(random() % 9) - 4, 450, 1900);
      write(port, 0xA4 + offset, static_cast<std::uint8_t>(0x20 | fnumber[channel] >> 8));
      write(port, 0xA0 + offset, static_cast<std::uint8_t>(fnumber[channel]));
      write(port, 0x4C + offset, static_cast<std::uint8_t>(random() & 0x7F));
    }
    if (frame % 8 == 0) {
      const std::uint8_t channel = frame / 8 % 6;
      const std::uint8_t port = channel < 3 ? 1 : 2;
      const std::uint8_t code = channel < 3 ? channel : channel + 1;  // 0x28's channel codes
      write(1, 0x28, code);
      write(port, 0xB0 + channel % 3, static_cast<std::uint8_t>(random() & 0x3F));
      write(port, 0xB4 + channel % 3, 0xC0);
      write(1, 0x28, 0xF0 | code);
    }
    log.insert(log.end(), {0x03, static_cast<std::uint8_t>(random())});
    log.push_back(0x00);
  }
  return log;
}

// The same writes as a VGM: a 64-byte header of version 1.10 declaring a YM2612, then each
// GYM command as its VGM twin (a frame as 0x62), and the end.
std::vector<std::uint8_t> VgmOf(const std::vector<std::uint8_t>& gym) {
  std::vector<std::uint8_t> commands;
  commands.reserve(gym.size() * 11 / 10);
  for (std::size_t i = 0; i < gym.size(); ++i) {
    switch (gym[i]) {
      case 0x00: commands.push_back(0x62); break;
      case 0x01: commands.insert(commands.end(), {0x52, gym[i + 1], gym[i + 2]}), i += 2; break;
      case 0x02: commands.insert(commands.end(), {0x53, gym[i + 1], gym[i + 2]}), i += 2; break;
      case 0x03: commands.insert(commands.end(), {0x50, gym[i + 1]}), ++i; break;
      default: break;
    }
  }
  return testing::VgmBuilder(0x110)
      .Field(0x0C, kNtscPsgClock)
      .Field(0x2C, kNtscFmClock)
      .Commands(commands)
      .End()
      .Build();
}

// The log loaded once; each iteration decodes it into a track emptied first, as ConvertGym does.
template <typename Status>
void Decode(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
  auto log = LoadLog(bytes, "bench.gym");
  if (!log) return state.SkipWithError("load failed");
  basKorvane module;
  Status status;
  for (auto _ : state) {
    module.TrackData.Clear();
    module.PendingDelta = 0;
    ClassicWriter writer(module);
    if (!DecodeLog(*log, "bench.gym", writer, status)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(module.TrackData.bytes().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["track_bytes"] = static_cast<double>(module.TrackData.size());
}

// A log that plays its drums through DAC streams (sor2.vgm: 259 starts at about 13.2 kHz), and
// the same log with each stream command overwritten by as many bytes 00, which the decoder skips
// one by one: its other commands alone, at the same places.
std::vector<std::uint8_t> StreamsLog() {
  std::ifstream in(KORVANE_FIXTURES "/sor2.vgm", std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> WithoutStreams(std::vector<std::uint8_t> vgm) {
  const auto le32 = [&vgm](std::size_t at) {
    return std::size_t{vgm[at]} | std::size_t{vgm[at + 1]} << 8 | std::size_t{vgm[at + 2]} << 16 |
           std::size_t{vgm[at + 3]} << 24;
  };
  const auto& lengths = vgm::kCommandLengths;
  for (std::size_t at = 0x34 + le32(0x34); at < vgm.size() && vgm[at] != vgm::kEndOfData;) {
    const std::uint8_t command = vgm[at];
    const std::size_t length = command == vgm::kDataBlock ? vgm::kDataBlockHeaderSize + le32(at + 3) : lengths[command];
    if (command >= vgm::kStreamSetUp && command <= vgm::kStreamFastStart) std::fill_n(vgm.begin() + at, length, 0);
    at += length;
  }
  return vgm;
}

// Takes every write, the DAC's bytes included, as the faithful conversion does, and keeps a
// sum of them, so that the streams are played and their cost shows.
struct DacHearingWriter {
  void Begin(const LogInfo&) {}
  void Wait(std::uint64_t samples) { sum += samples; }
  void FmWrite(std::uint8_t port, std::uint8_t reg, std::uint8_t data) { sum += port + reg + data; }
  void PsgWrite(std::uint8_t data) { sum += data; }
  std::uint64_t sum = 0;
};

void DecodePlayed(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
  auto log = LoadLog(bytes, "bench.vgm");
  if (!log) return state.SkipWithError("load failed");
  NoProgress status;
  for (auto _ : state) {
    DacHearingWriter writer;
    if (!DecodeLog(*log, "bench.vgm", writer, status)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(writer.sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_RealLog(benchmark::State& state) { Decode<EveryCommand>(state, RealLog()); }
void BM_RealLog_NoProgress(benchmark::State& state) { Decode<NoProgress>(state, RealLog()); }
void BM_Synthetic32MiB(benchmark::State& state) { Decode<EveryCommand>(state, SyntheticLog()); }
// Frame commands only, as in the long silences of some logs.
void BM_Silence32MiB(benchmark::State& state) { Decode<EveryCommand>(state, std::vector<std::uint8_t>(32 << 20, 0x00)); }
void BM_Synthetic32MiB_NoProgress(benchmark::State& state) { Decode<NoProgress>(state, SyntheticLog()); }

void BM_RealLogAsVgm(benchmark::State& state) { Decode<EveryCommand>(state, VgmOf(GymCommandsOf(RealLog()))); }
void BM_Synthetic32MiBAsVgm(benchmark::State& state) { Decode<EveryCommand>(state, VgmOf(SyntheticLog())); }
void BM_RealLogAsVgm_NoProgress(benchmark::State& state) { Decode<NoProgress>(state, VgmOf(GymCommandsOf(RealLog()))); }
void BM_Synthetic32MiBAsVgm_NoProgress(benchmark::State& state) { Decode<NoProgress>(state, VgmOf(SyntheticLog())); }

// The classic conversion ignores the DAC's bytes and is played no stream; a writer that takes
// them pays for each byte a stream plays (about 805,000 in sor2.vgm) as for a 0x8n command.
void BM_StreamsLog_NoProgress(benchmark::State& state) { Decode<NoProgress>(state, StreamsLog()); }
void BM_StreamsLogWithout_NoProgress(benchmark::State& state) { Decode<NoProgress>(state, WithoutStreams(StreamsLog())); }
void BM_StreamsLogPlayed(benchmark::State& state) { DecodePlayed(state, StreamsLog()); }
void BM_StreamsLogWithoutPlayed(benchmark::State& state) { DecodePlayed(state, WithoutStreams(StreamsLog())); }

BENCHMARK(BM_StreamsLog_NoProgress);
BENCHMARK(BM_StreamsLogWithout_NoProgress);
BENCHMARK(BM_StreamsLogPlayed);
BENCHMARK(BM_StreamsLogWithoutPlayed);
BENCHMARK(BM_RealLog);
BENCHMARK(BM_RealLogAsVgm);
BENCHMARK(BM_Synthetic32MiBAsVgm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealLogAsVgm_NoProgress);
BENCHMARK(BM_Synthetic32MiBAsVgm_NoProgress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealLog_NoProgress);
BENCHMARK(BM_Synthetic32MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Silence32MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Synthetic32MiB_NoProgress)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane

BENCHMARK_MAIN();
