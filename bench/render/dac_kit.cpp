// dac_kit: each distinct DAC sample of a log as the faithful kit hears it, its features and
// kind, and each written to a WAV file to be heard and its spectrum looked at.
//   dac_kit LOG [FOLDER]   prints one line a sample; with FOLDER, writes FOLDER/NAME-N.wav
#include <cstdio>
#include <fstream>
#include <string>

#include "faithful/drum_notes.h"
#include "chips/genesis_timing.h"
#include "faithful/faithful_interpreter.h"
#include "faithful/gm_programs.h"
#include "logs/read_log.h"
#include "test_support.h"

namespace {

// Reads and decodes a whole log through one interpreter, then draws two reports from the finished
// timeline: a table with one row for each DAC sample of the kit, and a line for each FM patch. The
// kit gives only offsets and lengths for a sample's sound, so the WAV writer takes its bytes
// straight from the timeline's DAC bytes. Reading or decoding that fails ends the run with 1
// before anything is printed to standard output.
void PutLe(std::ofstream& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(value >> (8 * i) & 0xFF));
}

// RIFF WAVE, 8-bit unsigned mono PCM at `rate`.
void WriteWav(const std::string& path, std::span<const std::uint8_t> bytes, std::uint32_t rate) {
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  // The RIFF size leaves out its own 8-byte chunk head: of the 44 header bytes 36 remain, so 1000
  // bytes of sound give 1036.
  PutLe(out, static_cast<std::uint32_t>(36 + bytes.size()), 4);
  out.write("WAVEfmt ", 8);
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);  // PCM
  PutLe(out, 1, 2);  // mono
  PutLe(out, rate, 4);
  // Bytes per second equal the sample rate, because a mono 8-bit frame is one byte; the block
  // align that follows is 1 for the same reason.
  PutLe(out, rate, 4);
  PutLe(out, 1, 2);
  PutLe(out, 8, 2);
  out.write("data", 4);
  PutLe(out, static_cast<std::uint32_t>(bytes.size()), 4);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvane;
  if (argc < 2) {
    std::fprintf(stderr, "usage: dac_kit LOG [FOLDER]\n");
    return 2;
  }
  const std::string path = argv[1];
  auto log = ReadLogFile(path);
  if (!log) {
    std::fprintf(stderr, "%s\n", log.error().Message().c_str());
    return 1;
  }
  faithful::FaithfulInterpreter interpreter;
  testing::SilentStatus status;
  if (auto decoded = DecodeLog(*log, path, interpreter, status); !decoded) {
    std::fprintf(stderr, "%s\n", decoded.error().Message().c_str());
    return 1;
  }
  const faithful::VoiceTimeline& timeline = interpreter.Finish();
  const faithful::DacKit kit = faithful::DacKitOf(timeline);
  // Without a slash, find_last_of gives npos, and adding 1 wraps it to 0, which keeps the whole
  // path. The extension stays: "a/b.gym" yields files such as "b.gym-1.wav".
  const std::string name = path.substr(path.find_last_of('/') + 1);
  std::printf("%-3s %-9s %6s %6s %5s %-16s %4s %7s %6s %6s %5s %5s %5s %6s %5s %2s\n", "#", "place", "bytes", "rate",
              "plays", "kind", "note", "decay", "cent", "spread", "low", "body", "tone", "pitch", "fall", "sw");
  for (std::size_t i = 0; i < kit.samples.size(); ++i) {
    const faithful::KitSample& s = kit.samples[i];
    const faithful::DrumFeatures& f = s.features;
    const std::string place = s.longest.origin == faithful::kUnplaced ? "-" : std::to_string(s.longest.origin);
    const std::string kind = s.instrument == faithful::kDrum ? std::string(faithful::DrumKindName(s.kind)) : "instrument";
    std::printf("%-3zu %-9s %6u %6.0f %5llu %-16s %4d %7.0f %6.0f %6.0f %5.2f %5.2f %5.2f %6.0f %5.1f %2d\n", i + 1,
                place.c_str(), s.longest.length, s.rate, static_cast<unsigned long long>(s.plays), kind.c_str(), s.note,
                f.decay_ms, f.centroid_hz, f.spread_hz, f.low, f.body, f.tone, f.pitch_hz, f.fall, f.reattacks);
    // A sample with no kept bytes still has its row but gets no file, so file numbers match the
    // table and may have gaps. The cast drops the rate's fraction where the table rounds it:
    // 8000.7 prints as 8001 and is written as 8000.
    if (argc > 2 && s.longest.kept != 0)
      WriteWav(std::string(argv[2]) + "/" + name + "-" + std::to_string(i + 1) + ".wav",
               {timeline.dac_bytes.data() + s.longest.kept_at, s.longest.kept}, static_cast<std::uint32_t>(s.rate));
  }
  // The FM patches' sound as the drums read it.
  faithful::PatchUseCounter counter(kSamplesPerFrame);
  // Only voices numbered below kPsg1 are counted, each voice's records in timeline order.
  for (int voice = 0; voice < faithful::kPsg1; ++voice)
    for (const faithful::VoiceRecord& record : timeline.voices[voice]) counter.Take(voice, record);
  counter.Finish(timeline.end_sample);
  // Asked for as many entries as there are patches, so that index p below means the same patch in
  // both lists.
  const auto uses = counter.Uses(timeline.patches.size());
  for (std::size_t p = 0; p < timeline.patches.size(); ++p) {
    const faithful::PatchSound sound = faithful::SoundOf(timeline.patches[p].registers);
    const faithful::PatchUse& use = uses[p];
    std::printf("patch %zu: noisy %d metallic %d, %u notes, key %d, %.1f frames, two keys %.2f, falling %.2f\n", p + 1,
                sound.noisy, sound.metallic, use.notes, use.median_key, use.median_frames, use.two_key_share,
                use.falling_share);
  }
  return 0;
}
