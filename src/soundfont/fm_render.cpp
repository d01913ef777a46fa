#include "soundfont/fm_render.h"

#include <gme/gme.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <cmath>
#include <memory>
#include <string>

#include "chips/genesis_timing.h"
#include "chips/sn76489_registers.h"

namespace korvane::soundfont {

namespace {

// ---- The log

// VGM 1.50: the header's fields, its commands.
constexpr std::size_t kHeaderSize = 0x40;
constexpr std::uint32_t kVgmVersion = 0x150;
constexpr std::uint8_t kWritePsg = 0x50, kWritePort0 = 0x52, kWait = 0x61, kEnd = 0x66;
constexpr std::uint8_t kPsgFeedback = 0x09, kPsgShiftWidth = 16;  // the Genesis's noise: bits 0 and 3, 16 bits
constexpr int kPsgLatchTone1 = 0x80, kPsgLatchLevel1 = 0x90;       // tone 1's period, its level 0 (loudest)
constexpr int kPsgLatchTone3 = 0xC0, kPsgLatchNoise = 0xE0, kPsgLatchNoiseLevel = 0xF0;
constexpr int kPsgNoiseWhite = 0x04;
constexpr double kPsgNoiseLoopSeconds = 0.25;
constexpr std::uint8_t kMiddleC = 60;
constexpr int kMostPsgPeriod = 0x3FF;
constexpr double kPsgSeconds = 0.3;
// GYM: a header of its own, a write to port 0, a PSG write, a frame's wait.
constexpr std::size_t kGymHeaderSize = 428;
constexpr std::uint8_t kGymWait = 0x00, kGymWritePort0 = 0x01, kGymWritePsg = 0x03;
constexpr std::uint8_t kLfoRegister = 0x22, kChannel3Mode = 0x27;
constexpr int kMostFNumber = 0x7FF;
constexpr int kKeyOnChannel1 = 0xF0;  // all four operators of channel 1

void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The block and F-number nearest `hz` (FNumberHz's inverse), the F-number as large as fits.
std::pair<int, int> BlockAndFNumber(double hz) {
  for (int block = 0; block < 8; ++block) {
    const double fnumber = hz * kFmClockDivider * std::exp2(kFmBlockShift - block) / kNtscFmClock;
    if (fnumber <= kMostFNumber || block == 7)
      return {block, std::clamp(static_cast<int>(std::lround(fnumber)), 1, kMostFNumber)};
  }
  return {7, kMostFNumber};
}

double FNumberHz(int block, int fnumber) {
  return fnumber * static_cast<double>(kNtscFmClock) / (kFmClockDivider * std::exp2(kFmBlockShift - block));
}

double KeyHz(int key) { return 440 * std::exp2((key - 69) / 12.0); }

// The channel's frequency for a patch that sounds `sounding_cents` from it to sound `key`.
double ChannelHz(int key, double sounding_cents) { return KeyHz(key) * std::exp2(-sounding_cents / 1200); }

// ---- The sound

constexpr std::size_t kWindow = kSampleRate / 100;  // 10 ms
constexpr double kSteadyDb = 1.5;                   // a level held within this is steady
constexpr double kReleaseMeasureDb = 40;            // the release's fall measured this far...
constexpr double kReleaseFullDb = 96;               // ...and stretched to the whole
constexpr double kLoopMostSeconds = 0.3;
constexpr double kPitchSlack = 0.006;
constexpr std::size_t kMatchPoints = 256;           // compared where a loop closes
constexpr std::size_t kPointsPastLoop = 8;          // kept after a loop's end, for interpolation
constexpr int kFallFrames = 8;

double Rms(std::span<const std::int16_t> points) {
  double sum = 0;
  for (std::int16_t p : points) sum += static_cast<double>(p) * p;
  return points.empty() ? 0 : std::sqrt(sum / points.size());
}

double Db(double rms) { return 20 * std::log10(std::max(rms, 1e-3)); }

// Where the held part's level stops changing: the first 10 ms window from which every later one
// is within kSteadyDb of the last before the key-off.
std::size_t SteadyFrom(std::span<const std::int16_t> held) {
  const std::size_t windows = held.size() / kWindow;
  if (windows < 2) return 0;
  const double last = Db(Rms(held.subspan((windows - 1) * kWindow, kWindow)));
  std::size_t from = windows - 1;
  while (from > 0 && std::abs(Db(Rms(held.subspan((from - 1) * kWindow, kWindow))) - last) <= kSteadyDb) --from;
  return from * kWindow;
}

int ReleaseTimecents(std::span<const std::int16_t> points, std::size_t key_off) {
  const double before = Db(Rms(points.subspan(key_off - kWindow, kWindow)));
  double seconds = kReleaseSeconds;
  double fallen = 0;
  for (std::size_t at = key_off; at + kWindow <= points.size(); at += kWindow) {
    fallen = before - Db(Rms(points.subspan(at, kWindow)));
    if (fallen >= kReleaseMeasureDb) {
      seconds = static_cast<double>(at + kWindow - key_off) / kSampleRate;
      break;
    }
  }
  if (fallen < 1) return 1200 * 7;  // 2 minutes: the chip holds it
  const double full = seconds * kReleaseFullDb / std::min(fallen, kReleaseMeasureDb);
  return static_cast<int>(std::lround(1200 * std::log2(std::clamp(full, 0.001, 100.0))));
}


// A VGM log made here as a GYMX log: each write the same, each wait as many frames (the logs
// made here wait whole frames only).
std::vector<std::uint8_t> GymOf(const std::vector<std::uint8_t>& vgm) {
  std::vector<std::uint8_t> gym(kGymHeaderSize, 0);
  std::memcpy(gym.data(), "GYMX", 4);
  for (std::size_t at = kHeaderSize; at < vgm.size() && vgm[at] != kEnd;) {
    switch (vgm[at]) {
      case kWritePort0:
        gym.insert(gym.end(), {kGymWritePort0, vgm[at + 1], vgm[at + 2]});
        at += 3;
        break;
      case kWritePsg:
        gym.insert(gym.end(), {kGymWritePsg, vgm[at + 1]});
        at += 2;
        break;
      default: {
        assert(vgm[at] == kWait);
        const int samples = vgm[at + 1] | vgm[at + 2] << 8;
        assert(samples % kSamplesPerFrame == 0);
        gym.insert(gym.end(), samples / kSamplesPerFrame, kGymWait);
        at += 3;
      }
    }
  }
  return gym;
}

// The log played by `player`'s player: `points` of it, mixed to mono, at 44,100 Hz.
Result<std::vector<std::int16_t>> Play(const std::vector<std::uint8_t>& vgm, LogFormat player, std::size_t points,
                                       const char* what) {
  const std::vector<std::uint8_t> log = player == LogFormat::kGym ? GymOf(vgm) : vgm;
  Music_Emu* emu = nullptr;
  const auto failed = [what](const char* cause) {
    return Error{what, std::string("Game_Music_Emu cannot play it: ") + cause};
  };
  if (gme_err_t err = gme_open_data(log.data(), static_cast<long>(log.size()), &emu, kSampleRate)) return failed(err);
  const std::unique_ptr<Music_Emu, void (*)(Music_Emu*)> owner(emu, gme_delete);
  gme_ignore_silence(emu, 1);
  if (gme_err_t err = gme_start_track(emu, 0)) return failed(err);
  std::vector<short> stereo(2 * points);
  if (gme_err_t err = gme_play(emu, static_cast<int>(stereo.size()), stereo.data())) return failed(err);
  std::vector<std::int16_t> mono(points);
  for (std::size_t i = 0; i < points; ++i) mono[i] = static_cast<std::int16_t>((stereo[2 * i] + stereo[2 * i + 1]) / 2);
  return mono;
}

// The sample of a render sounding about `hz` on `key`: looped within [from, held) where a loop
// fits, its correction the pitch the loop's whole periods give.
Sample LoopedSample(const std::vector<std::int16_t>& points, int key, double hz, std::size_t from, std::size_t held) {
  Sample sample;
  sample.rate = kSampleRate;
  sample.root_key = static_cast<std::uint8_t>(key);
  const auto cents = [&](double heard) {
    return static_cast<std::int8_t>(std::clamp(std::lround(1200 * std::log2(heard / KeyHz(key))), -99L, 99L));
  };
  sample.correction_cents = cents(hz);
  const auto loop = FindLoop(points, hz, from, held);
  if (loop) {
    const double length = loop->second - loop->first;
    sample.correction_cents = cents(std::round(length * hz / kSampleRate) * kSampleRate / length);
  }
  const std::size_t end = loop ? loop->second + kPointsPastLoop : held;
  sample.points.assign(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(end));
  sample.loop = loop;
  return sample;
}

// VGM 1.50's header before `commands` and its end.
std::vector<std::uint8_t> VgmOf(std::vector<std::uint8_t> commands, std::uint64_t samples) {
  std::vector<std::uint8_t> log(kHeaderSize, 0);
  log.insert(log.end(), commands.begin(), commands.end());
  log.push_back(kEnd);
  std::memcpy(log.data(), "Vgm ", 4);
  PutLe32(log, 0x04, static_cast<std::uint32_t>(log.size() - 4));
  PutLe32(log, 0x08, kVgmVersion);
  PutLe32(log, 0x0C, kNtscPsgClock);
  PutLe32(log, 0x18, static_cast<std::uint32_t>(samples));
  log[0x28] = kPsgFeedback;
  log[0x2A] = kPsgShiftWidth;
  PutLe32(log, 0x2C, kNtscFmClock);
  PutLe32(log, 0x34, static_cast<std::uint32_t>(kHeaderSize - 0x34));
  return log;
}

void PutPsg(std::vector<std::uint8_t>& log, int byte) {
  log.push_back(kWritePsg);
  log.push_back(static_cast<std::uint8_t>(byte));
}

void PutWait(std::vector<std::uint8_t>& log, std::uint64_t samples) {
  while (samples > 0) {
    const auto step = static_cast<std::uint16_t>(std::min<std::uint64_t>(samples, 0xFFFF));
    log.insert(log.end(), {kWait, static_cast<std::uint8_t>(step), static_cast<std::uint8_t>(step >> 8)});
    samples -= step;
  }
}

}  // namespace

std::vector<std::uint8_t> FmNoteLog(const Ym2612Patch& patch, int key, bool falls, double sounding_cents) {
  std::vector<std::uint8_t> log;
  const auto fm = [&log](std::uint8_t reg, int data) {
    log.insert(log.end(), {kWritePort0, reg, static_cast<std::uint8_t>(data)});
  };
  fm(kLfoRegister, 0);
  fm(kChannel3Mode, 0);
  fm(kDacEnableRegister, 0);
  // The carriers raised together, the loudest to full level; the modulators as they are.
  int loudest = 127;
  for (int op = 0; op < kOperators; ++op)
    if (patch.carriers() >> op & 1) loudest = std::min(loudest, patch.total_level(op));
  for (int op = 0; op < kOperators; ++op) {
    const std::uint8_t at = kOperatorOffset[op];
    const bool carrier = patch.carriers() >> op & 1;
    fm(kDetuneMultipleBase + at, patch.detune(op) << 4 | patch.multiple(op));
    fm(kTotalLevelBase + at, patch.total_level(op) - (carrier ? loudest : 0));
    fm(kRateScalingAttackBase + at, patch.rate_scaling(op) << 6 | patch.attack_rate(op));
    fm(kDecayBase + at, patch.amplitude_modulation(op) << 7 | patch.decay_rate(op));
    fm(kSustainRateBase + at, patch.sustain_rate(op));
    fm(kSustainReleaseBase + at, patch.sustain_level(op) << 4 | patch.release_rate(op));
    fm(kSsgEgBase + at, patch.ssg_eg(op));
  }
  fm(kFeedbackAlgorithmBase, patch.feedback() << 3 | patch.algorithm());
  fm(kStereoBase, kBothOutputs);
  const auto pitch = [&fm](double hz) {
    const auto [block, fnumber] = BlockAndFNumber(hz);
    fm(kFrequencyHighBase, block << 3 | fnumber >> 8);
    fm(kFrequencyLowBase, fnumber & 0xFF);
  };
  const double channel_hz = ChannelHz(key, sounding_cents);
  pitch(channel_hz);
  fm(kKeyOnRegister, kKeyOnChannel1);
  const auto held = static_cast<std::uint64_t>(kHeldSeconds * kSampleRate);
  const auto release = static_cast<std::uint64_t>(kReleaseSeconds * kSampleRate);
  std::uint64_t waited = 0;
  if (falls) {
    // A frame at a time, an octave down: a driver's drum sweep.
    for (int frame = 1; frame <= kFallFrames; ++frame) {
      PutWait(log, kSamplesPerFrame);
      waited += kSamplesPerFrame;
      pitch(channel_hz * std::exp2(-static_cast<double>(frame) / kFallFrames));
    }
  }
  PutWait(log, held - waited);
  fm(kKeyOnRegister, 0);
  PutWait(log, release);
  return VgmOf(std::move(log), held + release);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> FindLoop(std::span<const std::int16_t> points, double hz,
                                                                std::size_t from, std::size_t to) {
  to = std::min(to, points.size() - std::min(points.size(), kMatchPoints));
  const double period = kSampleRate / hz;
  if (to <= from || static_cast<double>(to - from) < 4 * period) return std::nullopt;
  // The number of periods: as many as fit the loop's usual length. The emulator's pitch is the
  // F-number's within a few parts in a thousand, so the length is searched that far about it.
  // Room for a period's search for the start besides the slack.
  const double room = static_cast<double>(to - from) / (1 + kPitchSlack) - 2 * period;
  const int periods = std::max(1, static_cast<int>(std::min(kLoopMostSeconds * kSampleRate, room) / period));
  const double guess = periods * period;
  const auto shortest = static_cast<std::size_t>(std::max(1.0, std::floor(guess * (1 - kPitchSlack))));
  const auto longest = static_cast<std::size_t>(std::ceil(guess * (1 + kPitchSlack)));
  // Crossings of the span's own mean: the emulator's output filter is still settling on a
  // one-sided wave such as the PSG's.
  double mean = 0;
  for (std::size_t i = from; i < to; ++i) mean += points[i];
  mean /= static_cast<double>(to - from);
  const auto rising = [&](std::size_t at) { return at > 0 && points[at - 1] < mean && points[at] >= mean; };
  const auto mismatch = [&](std::size_t a, std::size_t b) {
    double sum = 0;
    for (std::size_t i = 0; i < kMatchPoints; ++i) {
      const double d = static_cast<double>(points[a + i]) - points[b + i];
      sum += d * d;
    }
    return sum;
  };
  std::optional<std::pair<std::uint32_t, std::uint32_t>> best;
  double best_mismatch = 0;
  // The loop's end as late as fits, its start found within a period before the latest.
  if (to < longest + from) return std::nullopt;
  const std::size_t last_start = to - longest;
  const std::size_t first_start = std::max(from + 1, last_start - std::min(last_start, static_cast<std::size_t>(period) + 1));
  for (std::size_t start = first_start; start <= last_start; ++start) {
    if (!rising(start)) continue;
    for (std::size_t end = start + shortest; end <= start + longest; ++end) {
      if (!rising(end)) continue;
      const double m = mismatch(start, end);
      if (!best || m < best_mismatch) best_mismatch = m, best = {{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)}};
    }
  }
  return best;
}

Result<RenderedNote> RenderFmNote(const Ym2612Patch& patch, int key, bool falls, double sounding_cents,
                                  LogFormat player) {
  const auto held = static_cast<std::size_t>(kHeldSeconds * kSampleRate);
  const std::size_t total = held + static_cast<std::size_t>(kReleaseSeconds * kSampleRate);
  auto played = Play(FmNoteLog(patch, key, falls, sounding_cents), player, total, "a rendered FM patch");
  if (!played) return played.error();
  const std::vector<std::int16_t>& mono = *played;
  const auto [block, fnumber] = BlockAndFNumber(ChannelHz(key, sounding_cents));
  RenderedNote note;
  note.release_timecents = ReleaseTimecents(mono, held);
  // A sound still falling at its key-off is looped over its last part: the fall stops there.
  const auto latest = held - static_cast<std::size_t>((kLoopMostSeconds + 0.05) * kSampleRate);
  const std::span<const std::int16_t> held_points(mono.data(), held);
  const int sounding = falls ? key - 12 : key;
  const double heard = FNumberHz(block, fnumber) * std::exp2(sounding_cents / 1200) / (falls ? 2 : 1);
  note.sample = LoopedSample(mono, sounding, heard,
                             std::min(SteadyFrom(held_points), latest), held);
  return note;
}

Result<std::vector<std::int16_t>> RenderFmStrike(const Ym2612Patch& patch, int key, bool falls, double seconds) {
  const double most = kHeldSeconds + kReleaseSeconds;
  const auto points = static_cast<std::size_t>(std::clamp(seconds, 0.0, most) * kSampleRate);
  return Play(FmNoteLog(patch, key, falls), LogFormat::kVgm, points, "a rendered FM strike");
}

Result<Sample> RenderPsgSquare(int key, LogFormat player) {
  const int period = std::clamp(static_cast<int>(std::lround(kNtscPsgClock / (kPsgToneDivider * KeyHz(key)))), 1,
                                kMostPsgPeriod);
  std::vector<std::uint8_t> commands;
  for (const int byte : {kPsgLatchTone1 | (period & 0xF), period >> 4, kPsgLatchLevel1})
    PutPsg(commands, byte);
  const auto held = static_cast<std::size_t>(kPsgSeconds * kSampleRate);
  PutWait(commands, held);
  auto played = Play(VgmOf(std::move(commands), held), player, held, "a rendered PSG square");
  if (!played) return played.error();
  // The tone starts at once and holds: loop its second half.
  Sample sample = LoopedSample(*played, key, static_cast<double>(kNtscPsgClock) / (kPsgToneDivider * period), held / 2, held);
  sample.name = "PSG square " + std::to_string(key);
  return sample;
}

Result<Sample> RenderPsgNoise(bool white, int rate, int tone3_period, LogFormat player) {
  std::vector<std::uint8_t> commands;
  const int period = std::clamp(tone3_period, 0, kMostPsgPeriod);
  // Tone 3's period set, tone 3 left silent; the noise control written last, which starts it.
  for (const int byte : {kPsgLatchTone3 | (period & 0xF), period >> 4, kPsgLatchNoiseLevel,
                         kPsgLatchNoise | (white ? kPsgNoiseWhite : 0) | (rate & 3)})
    PutPsg(commands, byte);
  const auto held = static_cast<std::size_t>(kPsgSeconds * kSampleRate);
  PutWait(commands, held);
  auto played = Play(VgmOf(std::move(commands), held), player, held, "a rendered PSG noise");
  if (!played) return played.error();
  Sample sample;
  sample.name = white ? "PSG white noise" : "PSG periodic noise";
  sample.rate = kSampleRate;
  sample.root_key = kMiddleC;
  const auto from = held - static_cast<std::size_t>(kPsgNoiseLoopSeconds * kSampleRate);
  sample.points = std::move(*played);
  sample.loop = {{static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(held)}};
  return sample;
}

}  // namespace korvane::soundfont
