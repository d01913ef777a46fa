// Peak resident memory and time of converting the hostile inputs: a log of 1 GiB of frames, a
// zip bomb, a log above 2 GiB; and of the previews of logs dense with notes, looped 100 times.
// Each runs in a fresh child process, whose own peak is what wait4 tells.
//   usage: limits_bench [FOLDER]   (FOLDER for the made-up inputs; the system's temporary folder by default)
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_measure.h"
#include "conversion/convert_log.h"
#include "hostile_inputs.h"
#include "logs/chip_writes.h"
#include "test_support.h"
#include "vgm_builder.h"

namespace {

using korvane::bench::kConvert;
using korvane::bench::kPreview;
using korvane::bench::Measure;
using korvane::testing::VgmBuilder;
using korvane::testing::Wrapper;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A VGM log of `frames` frames each striking a note on all ten voices and ending it half a frame
// later: the six FM channels at keys hopping over six octaves, the three tones and the noise;
// the whole a loop. The keys follow a linear congruential sequence, so that a .vgz of it
// is not much smaller.
std::vector<std::uint8_t> DenseVgm(std::uint32_t frames) {
  VgmBuilder vgm(0x150);
  vgm.Field(0x0C, korvane::kNtscPsgClock).Field(0x2C, korvane::kNtscFmClock);
  for (int port = 0; port < 2; ++port) {
    for (std::uint8_t channel = 0; channel < 3; ++channel) {
      vgm.Fm(port, 0xB0 + channel, 0x07).Fm(port, 0xB4 + channel, 0xC0);  // algorithm 7, both sides
      for (std::uint8_t op = 0; op < 16; op += 4) {
        vgm.Fm(port, 0x30 + op + channel, 0x01).Fm(port, 0x40 + op + channel, 0x00);
        vgm.Fm(port, 0x50 + op + channel, 0x1F).Fm(port, 0x80 + op + channel, 0x0F);
      }
    }
  }
  vgm.LoopHere();
  std::uint32_t seed = 1;
  const auto next = [&seed](std::uint32_t range) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 16) % range;
  };
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    for (int port = 0; port < 2; ++port) {
      for (std::uint8_t channel = 0; channel < 3; ++channel) {
        const std::uint32_t block = 1 + next(6), number = 0x200 + next(0x300);
        vgm.Fm(port, 0xA4 + channel, static_cast<std::uint8_t>(block << 3 | number >> 8));
        vgm.Fm(port, 0xA0 + channel, static_cast<std::uint8_t>(number));
        vgm.Fm(0, 0x28, static_cast<std::uint8_t>(0xF0 | (channel + 4 * port)));
      }
    }
    for (std::uint8_t voice = 0; voice < 3; ++voice) {
      const std::uint32_t period = 0x40 + next(0x3C0);
      vgm.Psg(static_cast<std::uint8_t>(0x80 | voice << 5 | (period & 0x0F))).Psg(static_cast<std::uint8_t>(period >> 4));
      vgm.Psg(static_cast<std::uint8_t>(0x90 | voice << 5));
    }
    vgm.Psg(0xE4).Psg(0xF0).Wait(368);
    for (std::uint8_t channel = 0; channel < 8; channel = channel == 2 ? 4 : channel + 1) vgm.Fm(0, 0x28, channel);
    for (std::uint8_t voice = 0; voice < 4; ++voice) vgm.Psg(static_cast<std::uint8_t>(0x9F | voice << 5));
    vgm.Wait(367);
  }
  vgm.Field(0x18, frames * 735).Field(0x20, frames * 735);
  return vgm.End().Build();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == kConvert) {
    korvane::testing::SilentStatus status;
    return korvane::ConvertLog(argv[2], korvane::MidiTarget::File(argv[3]), {}, status) ? 0 : 1;
  }
  if (argc == 5 && std::string(argv[1]) == kPreview) {
    korvane::testing::SilentStatus status;
    korvane::FaithfulOptions faithful;
    faithful.loops = 100;
    korvane::ConversionOptions options;
    options.faithful = faithful;
    options.preview = argv[4];
    return korvane::ConvertLog(argv[2], korvane::MidiTarget::File(argv[3]), options, status) ? 0 : 1;
  }
  const std::filesystem::path folder =
      std::filesystem::path(argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string()) /
      ("korvane-limits-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto output = folder / "out.mid";

  const auto frames = folder / "frames-1GiB.gym";
  korvane::testing::WriteSparseFile(frames, kGiB, {0x01, 0x28, 0x00});
  const auto huge = folder / "above-2GiB.gym";
  korvane::testing::WriteSparseFile(huge, 2 * kGiB + 1);
  const auto bomb = folder / "bomb.gym";
  const auto stream = korvane::testing::Deflate(kGiB, {}, Wrapper::kZlib);
  WriteFile(bomb, korvane::testing::GymxLog(22, stream));
  // The DAC on, then stereo writes of its channel: each strikes a drum, four events of 4 bytes.
  const std::vector<std::uint8_t> dac_on = {0x01, 0x2B, 0x80};
  const std::vector<std::uint8_t> dac_pan = {0x02, 0xB6, 0xC0};
  const auto pans = folder / "pans-256MiB-packed.gym";
  const std::uint64_t pan_count = 256 * kMiB / 3 - 1;
  WriteFile(pans, korvane::testing::GymxLog(static_cast<std::uint32_t>(3 + pan_count * 3),
                                            korvane::testing::DeflateRepeated(dac_on, dac_pan, pan_count, Wrapper::kZlib)));
  const auto pans_1gib = folder / "pans-1GiB.gym";
  {
    std::vector<std::uint8_t> block;
    while (block.size() + 3 <= (1 << 20)) block.insert(block.end(), dac_pan.begin(), dac_pan.end());
    std::ofstream out(pans_1gib, std::ios::binary);
    out.write(reinterpret_cast<const char*>(dac_on.data()), 3);
    for (std::uint64_t written = 3; written + block.size() <= kGiB; written += block.size())
      out.write(reinterpret_cast<const char*>(block.data()), block.size());
  }
  // The same drums as a .vgz.
  const auto vgz_pans = folder / "pans-256MiB.vgz";
  WriteFile(vgz_pans, korvane::testing::DrumVgz(256 * kMiB));
  const auto vgm = [] { return VgmBuilder(0x150).Field(0x2C, korvane::kNtscFmClock); };
  // One PCM data block of 255 MiB: the DAC's bank keeps 16 MiB of it.
  const std::uint32_t block_size = 255 * kMiB;
  const auto vgz_block = folder / "pcm-255MiB.vgz";
  WriteFile(vgz_block, korvane::testing::DeflateRepeated(vgm().DataBlockHead(0x00, block_size).Head(), {0x11},
                                                          block_size, Wrapper::kGzip));
  const auto vgz_bomb = folder / "bomb.vgz";
  WriteFile(vgz_bomb, korvane::testing::DeflateRepeated(vgm().Head(), {0x62}, kGiB, Wrapper::kGzip));
  // Packed twice: a GYMX log whose drums are stored, 200 MiB of them, and the whole gzipped.
  const auto twice = folder / "pans-200MiB-stored.gym.gz";
  {
    const std::uint64_t count = 200 * kMiB / 3;
    const std::vector<std::uint8_t> inner = korvane::testing::GymxLog(
        static_cast<std::uint32_t>(3 + count * 3),
        korvane::testing::DeflateRepeated(dac_on, dac_pan, count, Wrapper::kZlib, true));
    WriteFile(twice, korvane::testing::Deflate(0, inner, Wrapper::kGzip));
  }
  const auto declared = folder / "declares-4GiB.gym";
  WriteFile(declared, korvane::testing::GymxLog(0xFFFFFFFF, stream));

  std::printf("%-44s %-10s %12s %10s\n", "input", "outcome", "max RSS", "time");
  Measure("1 GiB of frames, then a key-off", frames, output);
  Measure(("zip bomb: " + std::to_string(stream.size() / 1024) + " KiB inflating to 1 GiB").c_str(), bomb, output);
  Measure("GYMX header declaring 4 GiB packed", declared, output);
  Measure("packed 256 MiB of drums: 1.4 GB MIDI", pans, output);
  Measure("1 GiB of drums: track past 4 GiB", pans_1gib, output);
  Measure("2 GiB + 1 byte of frames", huge, output);
  Measure(".vgz of drums inflating to 256 MiB", vgz_pans, output);
  Measure(".vgz holding a PCM block of 255 MiB", vgz_block, output);
  Measure(".vgz bomb inflating to 1 GiB", vgz_bomb, output);
  Measure("gzipped GYMX of 200 MiB of stored drums", twice, output);

  // Just under 1 MB of notes, at 108 bytes a frame; packed, about 28 bytes a frame.
  const auto dense = folder / "dense-1MB.vgm";
  WriteFile(dense, DenseVgm(9000));
  const auto dense_vgz = folder / "dense-1MB.vgz";
  WriteFile(dense_vgz, korvane::testing::Deflate(0, DenseVgm(34000), Wrapper::kGzip));
  const auto preview_name = [&](const char* kind) { return folder / (std::string("preview.") + kind); };
  for (const auto& [log, what] : {std::pair{dense, "1 MB .vgm"}, std::pair{dense_vgz, "1 MB .vgz"}}) {
    const std::string size = " (" + std::to_string(std::filesystem::file_size(log) / 1024) + " KiB)";
    Measure(("dense " + std::string(what) + size + " x100, SVG").c_str(), log, output, preview_name("svg"));
    Measure(("dense " + std::string(what) + size + " x100, PNG").c_str(), log, output, preview_name("png"));
  }

  std::filesystem::remove_all(folder);
  return 0;
}
