#include "faithful/drum_kinds.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "faithful/autocorrelation.h"

namespace korvane::faithful {

namespace {

// ---- The kinds' table

constexpr double kAny = 1e9;

// A row's ranges, each [least, most]; the first row a sample fits gives its kind. A tom row's
// kind is then the tom of its pitch.
struct KindRow {
  double least_tone, most_tone;
  double least_spread, most_spread;
  double least_centroid, most_centroid;
  double least_pitch, most_pitch;
  double least_body, most_body;
  double least_low;
  double least_fall;               // semitones
  double least_decay, most_decay;  // ms
  int least_reattacks;
  bool toms;
  DrumKind kind;
};

constexpr KindRow kKindTable[] = {
    // tone       spread Hz  centroid Hz  pitch Hz  body         low    fall    decay ms      swells  toms   kind
    // Most of its energy a thump below 150 Hz whose pitch falls, its middle low: a snare's
    // falling shell under bright noise has its middle kHz up.
    {0,    1,     0, kAny,   0, 1000,     0, kAny,  0,    1,     0.45,  5,      0,    kAny,   0,      false, DrumKind::kKick},
    // A duller thump falling from higher up.
    {0,    0.45,  0, kAny,   0, 1000,     0, kAny,  0,    1,     0.15,  7,      0,    kAny,   0,      false, DrumKind::kKick},
    // Noise struck again and again within its first 80 ms: hands clapping.
    {0,    0.6,   0, kAny,   0, kAny,     0, kAny,  0,    1,     0,     -kAny,  0,    kAny,   2,      false, DrumKind::kClap},
    // A low tone, narrow about its pitch: a tom, by its pitch.
    {0.45, 1,     0, 1000,   0, 1000,     0, 400,   0.5,  1,     0,     -kAny,  0,    kAny,   0,      true,  DrumKind::kMidTom},
    // Nearly all its energy below 150 Hz: a thump however little it falls, too wide for a tom.
    {0,    1,     0, kAny,   0, 1000,     0, kAny,  0,    1,     0.8,   -kAny,  0,    kAny,   0,      false, DrumKind::kKick},
    // Noise with a shell's ring below 1 kHz.
    {0,    0.6,   0, kAny,   0, kAny,     0, kAny,  0.2,  1,     0,     -kAny,  0,    kAny,   0,      false, DrumKind::kSnare},
    // Bright noise with little body: hi-hats and cymbals by how long they ring (a second at most is
    // read). An FM hi-hat's feedback leaves a little energy below 1 kHz.
    {0,    1,     0, kAny,   0, kAny,     0, kAny,  0,    0.2,   0,     -kAny,  0,    150,    0,      false, DrumKind::kClosedHat},
    {0,    1,     0, kAny,   0, kAny,     0, kAny,  0,    0.2,   0,     -kAny,  150,  500,    0,      false, DrumKind::kOpenHat},
    {0,    1,     0, kAny,   0, kAny,     0, kAny,  0,    0.2,   0,     -kAny,  500,  995,    0,      false, DrumKind::kSplash},
    {0.4,  1,     0, kAny,   0, kAny,     0, kAny,  0,    0.2,   0,     -kAny,  995,  kAny,   0,      false, DrumKind::kRide},
    {0,    1,     0, kAny,   0, kAny,     0, kAny,  0,    0.2,   0,     -kAny,  995,  kAny,   0,      false, DrumKind::kCrash},
    // A clear tone, not too wide: a tom low down, else a cowbell, a wood block, a bell.
    {0.6,  1,     0, 1500,   0, 1000,     0, 400,   0,    1,     0,     -kAny,  0,    kAny,   0,      true,  DrumKind::kMidTom},
    {0.6,  1,     0, 1500,   0, kAny,     0, kAny,  0,    1,     0,     -kAny,  0,    kAny,   0,      false, DrumKind::kOther},
    // Noise with some body left over: struck like a snare.
    {0,    1,     0, kAny,   0, kAny,     0, kAny,  0.12, 1,     0,     -kAny,  0,    kAny,   0,      false, DrumKind::kSnare},
};

// Each kind's notes, its usual one first; a tom kind's from low to high.
struct KindNames {
  std::string_view name;
  std::array<std::uint8_t, 6> notes;
  std::size_t count;
  DrumKind neighbour;  // whose notes a sound takes once its own kind's are taken
};
constexpr std::array<KindNames, kDrumKinds> kKinds = {{
    {"kick", {36, 35}, 2, DrumKind::kLowTom},                  // Bass Drum 1, Acoustic Bass Drum
    {"snare", {38, 40}, 2, DrumKind::kClap},                  // Acoustic Snare, Electric Snare
    {"clap", {39, 37}, 2, DrumKind::kSnare},                  // Hand Clap, Side Stick
    {"low tom", {41, 43}, 2, DrumKind::kMidTom},                 // Low Floor Tom, High Floor Tom
    {"mid tom", {45, 47}, 2, DrumKind::kHighTom},                 // Low Tom, Low-Mid Tom
    {"high tom", {48, 50}, 2, DrumKind::kMidTom},                // Hi-Mid Tom, High Tom
    {"closed hi-hat", {42, 44}, 2, DrumKind::kOpenHat},           // Closed Hi Hat, Pedal Hi-Hat
    {"open hi-hat", {46}, 1, DrumKind::kClosedHat},                 // Open Hi-Hat
    {"crash", {49, 57, 52}, 3, DrumKind::kSplash},               // Crash Cymbal 1, Crash Cymbal 2, Chinese Cymbal
    {"ride", {51, 59, 53}, 3, DrumKind::kCrash},                // Ride Cymbal 1, Ride Cymbal 2, Ride Bell
    {"splash", {55}, 1, DrumKind::kCrash},                      // Splash Cymbal
    {"other percussion", {56, 54, 75, 76, 77, 69}, 6, DrumKind::kOther},  // Cowbell, Tambourine, Claves, Wood Blocks, Cabasa
}};

constexpr double kLowestTomsHz = 130, kMiddleTomsHz = 200;

// ---- Measuring

constexpr double kEnvelopeMs = 5;
constexpr double kSpectrumMs = 200;    // the attack and body, where the kinds differ
constexpr double kFrameMs = 16;        // a spectrum's frame: a 62 Hz bin or finer
constexpr double kToneMs = 80;
constexpr double kEarlyMs = 30, kLateMs = 90;
constexpr double kLowHz = 150, kBodyHz = 1000;
constexpr double kDecayFall = 0.1;     // 20 dB, in amplitude
constexpr double kDip = 0.5, kSwell = 2.0;  // 6 dB down, then 6 dB up again
constexpr int kQuiet = 4;              // the sampler's quiet bytes about the midpoint

std::size_t BytesIn(double ms, double rate) { return static_cast<std::size_t>(std::max(1.0, ms * rate / 1000)); }

// Crossings of the midpoint from one loud side to the other among `bytes`.
int Crossings(std::span<const std::uint8_t> bytes) {
  int side = 0, crossings = 0;
  for (const std::uint8_t byte : bytes) {
    const int distance = byte - 128;
    if (std::abs(distance) <= kQuiet) continue;
    const int now = distance > 0 ? 1 : -1;
    crossings += side != 0 && now != side;
    side = now;
  }
  return crossings;
}

void MeasureEnvelope(std::span<const std::uint8_t> bytes, double rate, DrumFeatures& f) {
  const std::size_t block = BytesIn(kEnvelopeMs, rate);
  std::vector<double> level;
  for (std::size_t at = 0; at < bytes.size(); at += block) {
    const std::size_t end = std::min(bytes.size(), at + block);
    double sum = 0;
    for (std::size_t i = at; i < end; ++i) sum += (bytes[i] - 128.0) * (bytes[i] - 128.0);
    level.push_back(std::sqrt(sum / static_cast<double>(end - at)));
  }
  const double loudest = level.empty() ? 0 : *std::max_element(level.begin(), level.end());
  if (loudest <= 0) return;
  std::size_t last = 0;
  for (std::size_t i = 0; i < level.size(); ++i)
    if (level[i] >= kDecayFall * loudest) last = i;
  f.decay_ms = std::min(f.length_ms, static_cast<double>((last + 1) * block) * 1000 / rate);
  // A swell counts where the level, having fallen 6 dB from its peak, rises 6 dB again to a
  // level that is heard against the loudest.
  const std::size_t swells_until = std::min(level.size(), BytesIn(kToneMs, rate) / block + 1);
  double peak = 0, trough = 0;
  bool dipped = false;
  for (std::size_t i = 0; i < swells_until; ++i) {
    const double now = level[i];
    if (!dipped) {
      peak = std::max(peak, now);
      if (now < kDip * peak) dipped = true, trough = now;
    } else {
      trough = std::min(trough, now);
      if (now >= kSwell * trough && now >= 3 * kDecayFall * loudest) {
        ++f.reattacks;
        dipped = false;
        peak = now;
      }
    }
  }
}

void MeasureSpectrum(std::span<const std::uint8_t> bytes, double rate, DrumFeatures& f) {
  const std::size_t n = std::bit_ceil(BytesIn(kFrameMs, rate));
  const std::size_t until = std::min(bytes.size(), BytesIn(kSpectrumMs, rate));
  std::vector<double> power(n / 2 + 1, 0.0);
  std::vector<double> window(n);
  for (std::size_t i = 0; i < n; ++i)
    window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
  std::vector<double> frame(n);
  PowerSpectrum spectrum(n);
  for (std::size_t at = 0; at < until; at += n / 2) {
    const std::size_t count = std::min(n, bytes.size() - at);
    double mean = 0;
    for (std::size_t i = 0; i < count; ++i) mean += bytes[at + i];
    mean /= static_cast<double>(count);
    for (std::size_t i = 0; i < n; ++i) frame[i] = i < count ? (bytes[at + i] - mean) * window[i] : 0.0;
    const std::span<const double> bins = spectrum.Of(frame);
    for (std::size_t k = 0; k < bins.size(); ++k) power[k] += bins[k];
  }
  double total = 0, moment = 0, low = 0, body = 0;
  for (std::size_t k = 1; k < power.size(); ++k) {
    const double hz = static_cast<double>(k) * rate / static_cast<double>(n);
    total += power[k];
    moment += hz * power[k];
    if (hz < kLowHz) low += power[k];
    if (hz < kBodyHz) body += power[k];
  }
  if (total <= 0) return;
  f.centroid_hz = moment / total;
  double spread = 0;
  for (std::size_t k = 1; k < power.size(); ++k) {
    const double off = static_cast<double>(k) * rate / static_cast<double>(n) - f.centroid_hz;
    spread += off * off * power[k];
  }
  f.spread_hz = std::sqrt(spread / total);
  f.low = low / total;
  f.body = body / total;
}

}  // namespace

DrumFeatures FeaturesOf(std::span<const std::uint8_t> bytes, double rate, std::uint64_t length) {
  DrumFeatures f;
  if (rate <= 0 || bytes.empty()) return f;
  // A rate told from a play's bytes and time may be anything: a DAC heard at 44.1 kHz plays
  // no sample faster than about twice that, nor slower than a thousand bytes a second.
  constexpr double kSlowest = 1000, kFastest = 96000;
  rate = std::clamp(rate, kSlowest, kFastest);
  f.length_ms = static_cast<double>(length) * 1000 / rate;
  // From its first loud byte: a sample's leading near-silence is none of its sound.
  std::size_t lead = 0;
  int loudest = 0;
  for (const std::uint8_t byte : bytes) loudest = std::max(loudest, std::abs(byte - 128));
  while (lead < bytes.size() && std::abs(bytes[lead] - 128) * 4 < loudest) ++lead;
  bytes = bytes.subspan(lead);
  f.length_ms = std::max(0.0, f.length_ms - static_cast<double>(lead) * 1000 / rate);
  bytes = bytes.first(std::min(bytes.size(), BytesIn(1000, rate)));
  MeasureEnvelope(bytes, rate, f);
  MeasureSpectrum(bytes, rate, f);
  constexpr double kLowestPitch = 40, kHighestPitch = 2000;
  const Period period = StrongestPeriod(bytes.first(std::min(bytes.size(), BytesIn(kToneMs, rate))), rate, kLowestPitch,
                                        kHighestPitch);
  f.tone = std::max(0.0, period.clarity);
  f.pitch_hz = period.hz;
  const std::size_t early = BytesIn(kEarlyMs, rate), late = BytesIn(kLateMs, rate);
  if (bytes.size() >= late) {
    const double early_rate = Crossings(bytes.first(early)) / kEarlyMs;
    const double late_rate = Crossings(bytes.subspan(early, late - early)) / (kLateMs - kEarlyMs);
    if (early_rate > 0 && late_rate > 0) f.fall = 12 * std::log2(early_rate / late_rate);
  }
  return f;
}

DrumFeatures FeaturesOfPoints(std::span<const std::int16_t> points, double rate) {
  int peak = 0;
  for (const std::int16_t point : points) peak = std::max(peak, std::abs(static_cast<int>(point)));
  if (peak == 0) return {};
  std::vector<std::uint8_t> bytes(points.size());
  for (std::size_t i = 0; i < points.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(128 + std::lround(127.0 * points[i] / peak));
  return FeaturesOf(bytes, rate, bytes.size());
}

DrumKind KindOf(const DrumFeatures& f) {
  for (const KindRow& row : kKindTable) {
    const bool fits = f.tone >= row.least_tone && f.tone <= row.most_tone && f.spread_hz >= row.least_spread &&
                      f.spread_hz <= row.most_spread && f.centroid_hz >= row.least_centroid &&
                      f.centroid_hz <= row.most_centroid && f.pitch_hz >= row.least_pitch &&
                      f.pitch_hz <= row.most_pitch && f.body >= row.least_body && f.body <= row.most_body &&
                      f.low >= row.least_low && f.fall >= row.least_fall && f.decay_ms >= row.least_decay &&
                      f.decay_ms <= row.most_decay && f.reattacks >= row.least_reattacks;
    if (fits) return row.toms ? TomOfPitch(f.pitch_hz) : row.kind;
  }
  return DrumKind::kOther;
}

DrumKind TomOfPitch(double hz) {
  return hz < kLowestTomsHz ? DrumKind::kLowTom : hz < kMiddleTomsHz ? DrumKind::kMidTom : DrumKind::kHighTom;
}

std::string_view DrumKindName(DrumKind kind) { return kKinds[static_cast<std::size_t>(kind)].name; }

std::span<const std::uint8_t> KindNotes(DrumKind kind) {
  const KindNames& k = kKinds[static_cast<std::size_t>(kind)];
  return {k.notes.data(), k.count};
}

DrumKind NeighbourOf(DrumKind kind) { return kKinds[static_cast<std::size_t>(kind)].neighbour; }

DrumKind KindOfNote(int note) {
  for (int kind = 0; kind < kDrumKinds; ++kind)
    for (const std::uint8_t n : KindNotes(static_cast<DrumKind>(kind)))
      if (n == note) return static_cast<DrumKind>(kind);
  return DrumKind::kOther;
}

}  // namespace korvane::faithful
