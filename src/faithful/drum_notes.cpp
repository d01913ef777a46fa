#include "faithful/drum_notes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <unordered_map>

#include "chips/genesis_timing.h"
#include "midi/midi_messages.h"

namespace korvane::faithful {

namespace {

// By white (0/1), then rate 0-3.
constexpr std::array<std::array<std::uint8_t, 4>, 2> kNoiseDrums = {{
    {48, 45, 41, 43},  // periodic: high tom, low tom, low floor tom, high floor tom
    {44, 40, 39, 46},  // white: pedal hi-hat, electric snare, hand clap, open hi-hat
}};

constexpr std::uint8_t kKick = 36;
constexpr std::uint8_t kSnare = 38;
// After the first three, from the dull end: crash, ride, side stick, toms, cowbell, cymbals...
constexpr std::array<std::uint8_t, 12> kFurtherDrums = {49, 51, 37, 50, 47, 56, 52, 55, 57, 53, 35, 54};
constexpr std::uint8_t kFirstPercussion = 60;  // bongos and on, to 81
constexpr std::uint8_t kLastPercussion = 81;

std::vector<std::uint8_t> FurtherDrums() {
  std::vector<std::uint8_t> notes(kFurtherDrums.begin(), kFurtherDrums.end());
  for (int note = kFirstPercussion; note <= kLastPercussion; ++note) notes.push_back(static_cast<std::uint8_t>(note));
  return notes;
}

}  // namespace

std::uint8_t NoiseDrumNote(bool white, int rate) { return kNoiseDrums[white ? 1 : 0][rate & 3]; }

std::uint8_t NoiseDrumOfLength(std::uint8_t drum, std::uint64_t samples, std::uint64_t frame_samples) {
  // About 3 frames: a driver's 3-frame burst may end a little late in a VGM's frame.
  constexpr std::uint64_t kShortHalfFrames = 7;
  constexpr std::uint8_t kAcousticBassDrum = 35;
  constexpr std::uint8_t kOpenHiHat = kNoiseDrums[1][3], kHighFloorTom = kNoiseDrums[0][3];
  if (2 * samples > kShortHalfFrames * frame_samples) return drum;
  if (drum == kOpenHiHat) return midi::kClosedHiHat;
  if (drum == kHighFloorTom) return kAcousticBassDrum;
  return drum;
}

namespace {

constexpr std::size_t kPrefixBytes = 64;        // a drum cut short keeps at least this much
// Sorted rates closer than this (about half a semitone) are one rate played with jitter.
constexpr double kSameRate = 1.03;
constexpr int kMiddleC = 60;

std::uint64_t HashOf(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = 0xCBF29CE484222325;  // FNV-1a
  for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001B3;
  return hash;
}

constexpr std::uint32_t kNoKind = UINT32_MAX;  // a sample without a loud byte

// The distinct samples: each sample's kind, and each kind's longest play.
struct Kinds {
  std::vector<std::uint32_t> kind_of;  // per sample
  std::vector<DacSample> longest;     // per kind, its longest play, which every later play is held against
  std::vector<std::size_t> first;     // per kind, its first play
};

Kinds FindKinds(const VoiceTimeline& timeline) {
  const auto& samples = timeline.dac;
  Kinds kinds;
  auto bytes_of = [&](const DacSample& s) {
    return std::span<const std::uint8_t>(timeline.dac_bytes.data() + s.kept_at, s.kept);
  };
  std::unordered_map<std::uint64_t, std::size_t> by_origin;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_prefix;  // kinds of unplaced samples
  std::vector<std::size_t> short_kinds;  // unplaced kinds whose longest play keeps few bytes
  auto add_kind = [&](std::size_t i, const DacSample& sample) {
    kinds.longest.push_back(sample);
    kinds.first.push_back(i);
    return kinds.longest.size() - 1;
  };
  // Whether one of the two kept beginnings is the start of the other.
  auto same_start = [&](const DacSample& a, const DacSample& b) {
    const auto x = bytes_of(a), y = bytes_of(b);
    const std::size_t common = std::min(x.size(), y.size());
    return common != 0 && std::equal(x.begin(), x.begin() + common, y.begin());
  };
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const DacSample sample = samples[i];
    std::size_t kind = SIZE_MAX;
    if (sample.length == 0) {  // no loud byte: nothing was heard
      kinds.kind_of.push_back(kNoKind);
      continue;
    }
    if (sample.origin != kUnplaced) {
      const auto [where, added] = by_origin.try_emplace(sample.origin, kinds.longest.size());
      kind = added ? add_kind(i, sample) : where->second;
    } else if (sample.kept >= kPrefixBytes) {
      auto& candidates = by_prefix[HashOf(bytes_of(sample).first(kPrefixBytes))];
      for (const std::size_t k : candidates)
        if (kind == SIZE_MAX && same_start(kinds.longest[k], sample)) kind = k;
      if (kind == SIZE_MAX) {
        // A shorter kind seen before may be this one's beginning.
        for (const std::size_t k : short_kinds)
          if (kind == SIZE_MAX && same_start(kinds.longest[k], sample)) kind = k;
        if (kind == SIZE_MAX) kind = add_kind(i, sample);
        candidates.push_back(kind);
      }
    } else {
      for (std::size_t k = 0; k < kinds.longest.size() && kind == SIZE_MAX; ++k)
        if (kinds.longest[k].origin == kUnplaced && same_start(kinds.longest[k], sample)) kind = k;
      if (kind == SIZE_MAX) {
        kind = add_kind(i, sample);
        short_kinds.push_back(kind);
      }
    }
    kinds.kind_of.push_back(static_cast<std::uint32_t>(kind));
    if (sample.length > kinds.longest[kind].length) kinds.longest[kind] = sample;
  }
  return kinds;
}

// How often a kind is played at each rate (Hz, 0 for a play that states none): counted, since a
// long log plays a drum many times at a few rates.
using RateCounts = std::map<std::uint32_t, std::uint64_t>;

// The rate a kind is played at most, or 0 if its plays tell none: among runs of rates (their
// sorted plays each within kSameRate of the one before), the middle play of the longest, the
// first of the longest.
double MostUsedRate(const RateCounts& counts) {
  std::vector<std::pair<double, std::uint64_t>> rates;
  for (const auto& [rate, count] : counts)
    if (rate != 0) rates.emplace_back(rate, count);
  double best = 0;
  std::uint64_t best_count = 0;
  for (std::size_t from = 0; from < rates.size();) {
    std::size_t to = from + 1;
    std::uint64_t plays = rates[from].second;
    for (; to < rates.size() && rates[to].first < rates[to - 1].first * kSameRate; ++to) plays += rates[to].second;
    if (plays > best_count) {
      best_count = plays;
      std::uint64_t middle = plays / 2;
      std::size_t at = from;
      for (; middle >= rates[at].second; ++at) middle -= rates[at].second;
      best = rates[at].first;
    }
    from = to;
  }
  return best;
}

int SemitonesBetween(double rate, double base) { return static_cast<int>(std::lround(12.0 * std::log2(rate / base))); }

}  // namespace

int SamplePitch(std::span<const std::uint8_t> bytes, double rate, int fallback) {
  constexpr std::size_t kLongestLook = 8192;
  constexpr double kLowest = 40, kHighest = 2000;  // Hz
  constexpr double kClearPeak = 0.5;               // of the waveform's own energy
  bytes = bytes.first(std::min(bytes.size(), kLongestLook));
  const auto least_lag = static_cast<std::size_t>(std::max(2.0, rate / kHighest));
  const auto most_lag = std::min(bytes.size() / 2, static_cast<std::size_t>(rate / kLowest));
  if (rate <= 0 || least_lag >= most_lag) return fallback;
  auto correlation = [&](std::size_t lag) {
    double sum = 0, energy = 0;
    for (std::size_t i = 0; i + lag < bytes.size(); ++i) {
      const double a = bytes[i] - 128.0, b = bytes[i + lag] - 128.0;
      sum += a * b;
      energy += 0.5 * (a * a + b * b);
    }
    return energy > 0 ? sum / energy : 0.0;
  };
  // Past the waveform's first fall below zero, so that a slow wave's nearness to itself a few
  // bytes on is not taken for a period.
  std::vector<double> r(most_lag + 2, 0.0);
  std::size_t from = 1;
  while (from <= most_lag && (r[from] = correlation(from)) >= 0) ++from;
  double best = 0;
  for (std::size_t lag = from; lag <= most_lag + 1 && lag < bytes.size(); ++lag) {
    r[lag] = correlation(lag);
    if (lag >= least_lag && lag <= most_lag) best = std::max(best, r[lag]);
  }
  if (best < kClearPeak) return fallback;
  // The shortest period that repeats nearly as well as the best: its multiples repeat too.
  for (std::size_t lag = std::max(from, least_lag); lag <= most_lag; ++lag) {
    if (r[lag] < 0.9 * best || r[lag] < r[lag - 1] || r[lag] < r[lag + 1]) continue;
    // Between whole bytes, where the parabola through the peak and its neighbours tops.
    const double bend = r[lag - 1] - 2 * r[lag] + r[lag + 1];
    const double shift = bend < 0 ? 0.5 * (r[lag - 1] - r[lag + 1]) / bend : 0.0;
    const double hertz = rate / (static_cast<double>(lag) + shift);
    return std::clamp(static_cast<int>(std::lround(69 + 12 * std::log2(hertz / 440.0))), 0, 127);
  }
  return fallback;
}

std::vector<DacNote> DacNotes(const VoiceTimeline& timeline) {
  const auto& samples = timeline.dac;
  const Kinds kinds = FindKinds(timeline);
  const std::size_t kind_count = kinds.longest.size();

  // Placed kinds played at rates a semitone apart are instruments.
  std::vector<RateCounts> rates(kind_count);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::uint32_t kind = kinds.kind_of[i];
    if (kind == kNoKind) continue;
    const DacSample sample = samples[i];
    if (sample.origin != kUnplaced) ++rates[kind][sample.rate];
  }
  std::vector<double> base_rate(kind_count, 0);
  std::vector<bool> pitched(kind_count, false);
  for (std::size_t k = 0; k < kind_count; ++k) {
    base_rate[k] = MostUsedRate(rates[k]);
    if (base_rate[k] == 0) continue;
    for (const auto& [rate, count] : rates[k])
      if (rate != 0 && SemitonesBetween(rate, base_rate[k]) != 0) pitched[k] = true;
  }
  // Instruments numbered by first play; each at the pitch its longest play's bytes tell.
  std::vector<std::size_t> by_first(kind_count);
  for (std::size_t k = 0; k < kind_count; ++k) by_first[k] = k;
  std::sort(by_first.begin(), by_first.end(), [&](auto a, auto b) { return kinds.first[a] < kinds.first[b]; });
  std::vector<int> instrument(kind_count, kDrum), own_pitch(kind_count, kMiddleC);
  int instruments = 0;
  for (const std::size_t k : by_first) {
    if (!pitched[k]) continue;
    instrument[k] = instruments++;
    const DacSample& longest = kinds.longest[k];
    own_pitch[k] = SamplePitch({timeline.dac_bytes.data() + longest.kept_at, longest.kept}, base_rate[k], kMiddleC);
  }

  // The drums ranked dull to bright; compared as crossings_a x length_b against crossings_b x length_a.
  std::vector<std::size_t> rank;
  for (std::size_t k = 0; k < kind_count; ++k)
    if (!pitched[k]) rank.push_back(k);
  std::sort(rank.begin(), rank.end(), [&](std::size_t a, std::size_t b) {
    const DacSample& x = kinds.longest[a];
    const DacSample& y = kinds.longest[b];
    const auto brightness_x = std::uint64_t{x.crossings} * std::max(y.length, 1u);
    const auto brightness_y = std::uint64_t{y.crossings} * std::max(x.length, 1u);
    if (brightness_x != brightness_y) return brightness_x < brightness_y;
    if (x.length != y.length) return x.length > y.length;
    return kinds.first[a] < kinds.first[b];
  });
  std::vector<std::uint8_t> drum_of_kind(kind_count, kKick);
  const std::size_t n = rank.size();
  if (n > 0) drum_of_kind[rank[0]] = kKick;
  if (n > 1) drum_of_kind[rank[n - 1]] = midi::kClosedHiHat;
  if (n > 2) drum_of_kind[rank[n / 2]] = kSnare;
  const std::vector<std::uint8_t> further = FurtherDrums();
  std::size_t next = 0;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (i == n / 2) continue;
    drum_of_kind[rank[i]] = further[next++ % further.size()];
  }

  std::vector<DacNote> notes;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    DacNote& note = notes.emplace_back();
    const std::uint32_t k = kinds.kind_of[i];
    if (k == kNoKind) continue;
    if (instrument[k] == kDrum) {
      note.note = drum_of_kind[k];
      continue;
    }
    const double rate = samples[i].rate;
    const int steps = rate != 0 ? SemitonesBetween(rate, base_rate[k]) : 0;
    note = {static_cast<std::uint8_t>(std::clamp(own_pitch[k] + steps, 0, 127)), instrument[k]};
  }
  return notes;
}

}  // namespace korvane::faithful
