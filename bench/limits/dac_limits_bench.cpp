// Peak resident memory and time of converting crafted DAC logs faithfully, each under 1 MB: a
// sample streamed at many rates, many places each at two rates, many distinct short samples
// (written byte by byte, in a GYM and in a .vgz), many short placed plays. Each runs in a
// fresh child process.
//   usage: dac_limits_bench [FOLDER]   (FOLDER for the made-up logs; the system's temporary folder by default)
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_measure.h"
#include "conversion/convert_log.h"
#include "hostile_inputs.h"
#include "logs/dac_streams.h"
#include "logs/log_info.h"
#include "test_support.h"
#include "vgm_builder.h"

namespace {

using korvane::testing::Bytes;
using korvane::testing::VgmBuilder;
constexpr std::size_t kMostLogBytes = 1'000'000;
constexpr std::uint8_t kStream = 0;
constexpr std::uint8_t kYm2612Chip = 0x02;

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void Le32(Bytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A wave of `period` bytes, loud: one with a clear pitch.
Bytes Wave(std::size_t size, double period) {
  Bytes wave(size);
  for (std::size_t i = 0; i < size; ++i)
    wave[i] = static_cast<std::uint8_t>(128 + 100 * std::sin(2 * M_PI * static_cast<double>(i) / period));
  return wave;
}

// A VGM with the DAC on, `pcm` as its one data block and stream 0 set up on the DAC.
VgmBuilder StreamLog(const Bytes& pcm) {
  VgmBuilder log(0x150);
  log.Field(0x2C, korvane::kNtscFmClock).Fm(0, 0x2B, 0x80).DataBlock(0x00, pcm);
  log.Commands({korvane::vgm::kStreamSetUp, kStream, kYm2612Chip, 0x00, 0x2A});
  log.Commands({korvane::vgm::kStreamData, kStream, 0x00, 0x01, 0x00});
  return log;
}

// Streams `length` bytes from `offset` at `rate` Hz, then waits `wait` samples.
void Play(VgmBuilder& log, std::uint32_t offset, std::uint32_t length, std::uint32_t rate, std::uint16_t wait) {
  Bytes command = {korvane::vgm::kStreamRate, kStream};
  Le32(command, rate);
  command.insert(command.end(), {korvane::vgm::kStreamStart, kStream});
  Le32(command, offset);
  command.push_back(korvane::vgm::kLengthCommands);
  Le32(command, length);
  log.Commands(command).Wait(wait);
}

// Plays of 20 bytes each, as many as fit.
constexpr std::size_t kPlayCommandBytes = 6 + 11 + 3;

// One sample of 8 KiB streamed at a new rate each time, the rates climbing through the octaves.
Bytes ManyRates() {
  VgmBuilder log = StreamLog(Wave(8192, 37.5));
  for (std::uint32_t i = 0; log.Position() + kPlayCommandBytes < kMostLogBytes; ++i)
    Play(log, 0, 8192, 4000 + (i * 7919) % 40000, 60000);
  return log.End().Build();
}

// A new place each time, played at two rates an octave apart.
Bytes ManyPlacesTwoRates() {
  constexpr std::uint32_t kPcmBytes = 64 << 10;
  VgmBuilder log = StreamLog(Wave(kPcmBytes + 8192, 41.3));
  for (std::uint32_t i = 0; log.Position() + kPlayCommandBytes < kMostLogBytes; ++i)
    Play(log, (i / 2 * 13) % kPcmBytes, 8192, i % 2 == 0 ? 11025 : 22050, 30000);
  return log.End().Build();
}

// A new place each time, a few bytes long.
Bytes ManyShortPlaces() {
  constexpr std::uint32_t kPcmBytes = 256 << 10;
  VgmBuilder log = StreamLog(Wave(kPcmBytes, 9.7));
  for (std::uint32_t i = 0; log.Position() + kPlayCommandBytes < kMostLogBytes; ++i)
    Play(log, (i * 7) % kPcmBytes, 6, 8000 + i % 3 * 1000, 2000);
  return log.End().Build();
}

// Sample i's three loud bytes, distinct for each i below 100^3.
std::array<std::uint8_t, 3> Distinct(std::uint32_t i) {
  std::array<std::uint8_t, 3> bytes{};
  for (auto& byte : bytes) {
    const std::uint32_t digit = i % 100;
    byte = static_cast<std::uint8_t>(digit < 50 ? digit : 156 + digit);
    i /= 100;
  }
  return bytes;
}

// A GYM log of DAC writes of its own: three loud bytes in a frame, then silence for a frame (the
// pause that parts two samples), each time new bytes.
Bytes ShortSamplesGym() {
  Bytes log = {0x01, 0x2B, 0x80};
  for (std::uint32_t i = 0; log.size() + 14 <= kMostLogBytes; ++i) {
    for (const std::uint8_t byte : Distinct(i)) log.insert(log.end(), {0x01, 0x2A, byte});
    log.insert(log.end(), {0x00, 0x01, 0x2A, 0x80, 0x00});
  }
  return log;
}

// The same in a .vgz: its 0x52 writes and frame waits, packed, under 1 MB.
Bytes ShortSamplesVgz() {
  VgmBuilder log(0x150);
  log.Field(0x2C, korvane::kNtscFmClock).Fm(0, 0x2B, 0x80);
  for (std::uint32_t i = 0; i < 400'000; ++i) {
    for (const std::uint8_t byte : Distinct(i)) log.Fm(0, 0x2A, byte);
    log.Commands({0x62}).Fm(0, 0x2A, 0x80).Commands({0x62});
  }
  return korvane::testing::Deflate(0, log.End().Build(), korvane::testing::Wrapper::kGzip);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == korvane::bench::kConvert) {
    korvane::testing::SilentStatus status;
    korvane::ConversionOptions options;
    options.faithful.emplace();
    return korvane::ConvertLog(argv[2], korvane::MidiTarget::File(argv[3]), options, status) ? 0 : 1;
  }
  const std::filesystem::path folder =
      std::filesystem::path(argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string()) /
      ("korvane-dac-limits-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto output = folder / "out.mid";
  struct Log {
    const char* name;
    const char* file;
    Bytes (*make)();
  };
  const Log logs[] = {
      {"one sample at a new rate each play", "many-rates.vgm", ManyRates},
      {"a new place each play, at two rates", "places-two-rates.vgm", ManyPlacesTwoRates},
      {"a new place each play, 6 bytes long", "short-places.vgm", ManyShortPlaces},
      {"distinct short samples, DAC writes (.gym)", "short-samples.gym", ShortSamplesGym},
      {"distinct short samples, DAC writes (.vgz)", "short-samples.vgz", ShortSamplesVgz},
  };
  std::printf("%-44s %-10s %12s %10s\n", "input (faithfully)", "outcome", "max RSS", "time");
  for (const Log& log : logs) {
    const Bytes bytes = log.make();
    WriteFile(folder / log.file, bytes);
    const std::string name = std::string(log.name) + ", " + std::to_string(bytes.size() / 1000) + " KB";
    korvane::bench::Measure(name.c_str(), folder / log.file, output);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
