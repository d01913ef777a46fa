// Renders a sound log with Game_Music_Emu to a 16-bit stereo WAV at 44,100 Hz, whole or one voice
// alone, as the reference the faithful MIDI files are measured against (bench/render/render_compare).
//
//   gme_render --voices LOG              prints the emulator's voices, one "index name" a line
//   gme_render [--solo N] [--seconds S] LOG OUT.wav
//
// Without --seconds the length is the one the log states, played once (intro and one pass of the
// loop, no fade); --solo N mutes every voice but N. Where the emulator stops before that length
// (a command it does not know) the rest is silence, and a warning on standard error says where.
// A VGM log's DAC streams, which the emulator does not know, are first played out as plain DAC
// writes (vgm_streams.h).
#include <gme/gme.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vgm_streams.h"

namespace {

constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;
// What a log that states no length is given, as the emulator's own players do.
constexpr long kDefaultLengthMs = 150 * 1000;
constexpr int kBlockFrames = 4096;

struct Options {
  bool list_voices = false;
  int solo = -1;
  double seconds = 0;
  std::string log;
  std::string out;
};

int Usage() {
  std::fputs(
      "usage: gme_render --voices LOG\n"
      "       gme_render [--solo N] [--seconds S] LOG OUT.wav\n",
      stderr);
  return 2;
}

bool ParseNumber(const char* text, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  return errno == 0 && end != text && *end == '\0';
}

// The log's length played once: GME reports a looped log as intro plus loop, with no total.
long LengthMs(const gme_info_t& info) {
  if (info.length > 0) return info.length;
  if (info.intro_length >= 0 && info.loop_length > 0) return info.intro_length + info.loop_length;
  return kDefaultLengthMs;
}

void PutLe(std::vector<unsigned char>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// RIFF/WAVE, PCM: "RIFF" size "WAVE", "fmt " 16 (format 1, channels, rate, byte rate, block
// align, 16 bits), "data" size, then the samples, little-endian.
std::vector<unsigned char> WavHeader(uint32_t data_bytes) {
  std::vector<unsigned char> h;
  const auto tag = [&h](const char* four) { h.insert(h.end(), four, four + 4); };
  tag("RIFF");
  PutLe(h, 36 + data_bytes, 4);
  tag("WAVE");
  tag("fmt ");
  PutLe(h, 16, 4);
  PutLe(h, 1, 2);
  PutLe(h, kChannels, 2);
  PutLe(h, kSampleRate, 4);
  PutLe(h, kSampleRate * kChannels * 2, 4);
  PutLe(h, kChannels * 2, 2);
  PutLe(h, 16, 2);
  tag("data");
  PutLe(h, data_bytes, 4);
  return h;
}

int Fail(const std::string& file, const std::string& cause) {
  std::fprintf(stderr, "gme_render: %s: %s\n", file.c_str(), cause.c_str());
  return 1;
}

// The whole file, inflated where it is gzipped; empty when it cannot be read.
std::vector<std::uint8_t> ReadInflated(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) return bytes;
  std::vector<std::uint8_t> chunk(1 << 16);
  for (int got; (got = gzread(in, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0;)
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  gzclose(in);
  return bytes;
}

int Render(const Options& options) {
  Music_Emu* emu = nullptr;
  const std::vector<std::uint8_t> played_out = korvane::bench::PlayOutDacStreams(ReadInflated(options.log));
  if (gme_err_t err = played_out.empty()
                          ? gme_open_file(options.log.c_str(), &emu, kSampleRate)
                          : gme_open_data(played_out.data(), static_cast<long>(played_out.size()), &emu, kSampleRate)) {
    return Fail(options.log, err);
  }
  struct Closer {
    Music_Emu* emu;
    ~Closer() { gme_delete(emu); }
  } closer{emu};

  if (options.list_voices) {
    for (int i = 0; i < gme_voice_count(emu); ++i) std::printf("%d %s\n", i, gme_voice_name(emu, i));
    return 0;
  }
  if (options.solo >= gme_voice_count(emu)) {
    return Fail(options.log, "no voice " + std::to_string(options.solo) + " (it has " +
                                 std::to_string(gme_voice_count(emu)) + ")");
  }

  gme_info_t* info = nullptr;
  if (gme_err_t err = gme_track_info(emu, &info, 0)) return Fail(options.log, err);
  const long length_ms = options.seconds > 0 ? static_cast<long>(options.seconds * 1000) : LengthMs(*info);
  gme_free_info(info);

  // A voice alone is silent for long stretches: the emulator would take that for the song's end.
  gme_ignore_silence(emu, 1);
  if (gme_err_t err = gme_start_track(emu, 0)) return Fail(options.log, err);
  if (options.solo >= 0) gme_mute_voices(emu, ~(1 << options.solo));

  const auto total_frames = static_cast<uint64_t>(length_ms) * kSampleRate / 1000;
  const uint64_t data_bytes = total_frames * kChannels * 2;
  if (data_bytes > UINT32_MAX - 36) return Fail(options.log, "too long for a WAV file");

  std::FILE* out = std::fopen(options.out.c_str(), "wb");
  if (out == nullptr) return Fail(options.out, std::strerror(errno));
  const std::vector<unsigned char> header = WavHeader(static_cast<uint32_t>(data_bytes));
  bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();

  std::vector<short> block(kBlockFrames * kChannels);
  bool ended_early = false;
  std::vector<unsigned char> bytes(block.size() * 2);
  for (uint64_t done = 0; ok && done < total_frames;) {
    const auto frames = static_cast<int>(std::min<uint64_t>(kBlockFrames, total_frames - done));
    const int samples = frames * kChannels;
    // A log that ends early plays silence for the rest, so the file keeps the stated length.
    if (gme_track_ended(emu)) {
      if (!ended_early) {
        ended_early = true;
        std::fprintf(stderr, "gme_render: %s: warning: the emulator stopped at %.2f s of %.2f s\n",
                     options.log.c_str(), static_cast<double>(done) / kSampleRate,
                     static_cast<double>(total_frames) / kSampleRate);
      }
      std::fill(block.begin(), block.begin() + samples, short{0});
    } else if (gme_err_t err = gme_play(emu, samples, block.data())) {
      std::fclose(out);
      return Fail(options.log, err);
    }
    for (int i = 0; i < samples; ++i) {
      const auto s = static_cast<uint16_t>(block[i]);
      bytes[2 * i] = static_cast<unsigned char>(s & 0xFF);
      bytes[2 * i + 1] = static_cast<unsigned char>(s >> 8);
    }
    ok = std::fwrite(bytes.data(), 1, static_cast<size_t>(samples) * 2, out) == static_cast<size_t>(samples) * 2;
    done += static_cast<uint64_t>(frames);
  }
  if (std::fclose(out) != 0) ok = false;
  return ok ? 0 : Fail(options.out, "cannot be written");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    double number = 0;
    if (arg == "--voices") {
      options.list_voices = true;
    } else if (arg == "--solo" && i + 1 < argc && ParseNumber(argv[i + 1], number) && number >= 0 &&
               number < 32 && number == static_cast<int>(number)) {
      options.solo = static_cast<int>(number);
      ++i;
    } else if (arg == "--seconds" && i + 1 < argc && ParseNumber(argv[i + 1], number) && number > 0 &&
               number < 24 * 3600) {
      options.seconds = number;
      ++i;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.size() != (options.list_voices ? 1u : 2u)) return Usage();
  options.log = positional[0];
  if (!options.list_voices) options.out = positional[1];
  return Render(options);
}
