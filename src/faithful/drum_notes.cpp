#include "faithful/drum_notes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <unordered_map>

#include "chips/genesis_timing.h"
#include "faithful/autocorrelation.h"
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

// Sorted rates closer than this (about half a semitone) are one rate played with jitter.
constexpr double kSameRate = 1.03;
constexpr int kMiddleC = 60;

constexpr std::uint32_t kNoKind = UINT32_MAX;  // a sample without a loud byte
constexpr std::uint32_t kNone = UINT32_MAX;

// The kept beginnings of the samples the log places nowhere, sorted once, so that a sample finds
// the first kind whose longest play shares its start (one the beginning of the other) without
// holding it against every kind: those that begin with the sample's bytes follow them in the
// order, and those that are their beginning stand on a chain of the shorter strings before.
class StartIndex {
 public:
  // `samples`: those to be found, each with a kept byte.
  StartIndex(const VoiceTimeline& timeline, std::vector<std::uint32_t> samples)
      : timeline_(timeline), slot_of_(timeline.dac.size(), kNone) {
    std::sort(samples.begin(), samples.end(), [&](std::uint32_t a, std::uint32_t b) {
      const auto x = BytesOf(a), y = BytesOf(b);
      return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
    });
    for (const std::uint32_t sample : samples) {
      if (slots_.empty() || !std::ranges::equal(BytesOf(slots_.back()), BytesOf(sample))) slots_.push_back(sample);
      slot_of_[sample] = static_cast<std::uint32_t>(slots_.size() - 1);
    }
    const std::size_t count = slots_.size();
    parent_.assign(count, kNone);
    end_.assign(count, static_cast<std::uint32_t>(count));
    std::vector<std::uint32_t> open;  // the slots each the beginning of the next
    for (std::uint32_t slot = 0; slot < count; ++slot) {
      while (!open.empty() && !Begins(open.back(), slot)) {
        end_[open.back()] = slot;
        open.pop_back();
      }
      if (!open.empty()) parent_[slot] = open.back();
      open.push_back(slot);
    }
    head_.assign(count, kNone);
    least_.assign(2 * count, kNone);
  }

  // The first kind whose bytes share sample `sample`'s start; kNone if none.
  std::uint32_t Find(std::uint32_t sample) const {
    const std::uint32_t slot = slot_of_[sample];
    std::uint32_t best = Least(slot, end_[slot]);
    for (std::uint32_t shorter = parent_[slot]; shorter != kNone; shorter = parent_[shorter])
      best = std::min(best, least_[slots_.size() + shorter]);
    return best;
  }

  // Kind `kind`'s bytes are now those of `sample`, or none (kNone).
  void Move(std::uint32_t kind, std::uint32_t sample) {
    if (kind >= at_.size()) {
      at_.resize(kind + 1, kNone);
      next_.resize(kind + 1, kNone);
    }
    if (const std::uint32_t slot = at_[kind]; slot != kNone) {
      std::uint32_t* link = &head_[slot];
      while (*link != kind) link = &next_[*link];
      *link = next_[kind];
      Update(slot);
    }
    at_[kind] = sample == kNone ? kNone : slot_of_[sample];
    if (at_[kind] == kNone) return;
    next_[kind] = head_[at_[kind]];
    head_[at_[kind]] = kind;
    Update(at_[kind]);
  }

 private:
  std::span<const std::uint8_t> BytesOf(std::uint32_t sample) const {
    const DacSample& s = timeline_.dac[sample];
    return {timeline_.dac_bytes.data() + s.kept_at, s.kept};
  }
  // Whether the earlier slot's bytes are the beginning of the later one's.
  bool Begins(std::uint32_t earlier, std::uint32_t later) const {
    const auto x = BytesOf(slots_[earlier]), y = BytesOf(slots_[later]);
    return x.size() < y.size() && std::equal(x.begin(), x.end(), y.begin());
  }
  void Update(std::uint32_t slot) {
    std::uint32_t least = kNone;
    for (std::uint32_t kind = head_[slot]; kind != kNone; kind = next_[kind]) least = std::min(least, kind);
    std::size_t at = slots_.size() + slot;
    least_[at] = least;
    for (at /= 2; at != 0; at /= 2) least_[at] = std::min(least_[2 * at], least_[2 * at + 1]);
  }
  // The first kind among the slots [from, to).
  std::uint32_t Least(std::size_t from, std::size_t to) const {
    std::uint32_t least = kNone;
    for (from += slots_.size(), to += slots_.size(); from < to; from /= 2, to /= 2) {
      if (from & 1) least = std::min(least, least_[from++]);
      if (to & 1) least = std::min(least, least_[--to]);
    }
    return least;
  }

  const VoiceTimeline& timeline_;
  std::vector<std::uint32_t> slot_of_;  // per sample
  std::vector<std::uint32_t> slots_;    // per distinct beginning, in order: a sample that has it
  std::vector<std::uint32_t> parent_;   // the longest slot that is its beginning
  std::vector<std::uint32_t> end_;      // the first slot past those that begin with it
  std::vector<std::uint32_t> head_;     // the kinds whose bytes are the slot's, linked by next_
  std::vector<std::uint32_t> least_;    // the first kind in each slot and range of slots, as a tree
  std::vector<std::uint32_t> at_;       // per kind, its slot
  std::vector<std::uint32_t> next_;
};

// The distinct samples: each sample's kind, and each kind's longest play.
struct Kinds {
  std::vector<std::uint32_t> kind_of;  // per sample
  std::vector<DacSample> longest;     // per kind, its longest play, which every later play is held against
  std::vector<std::size_t> first;     // per kind, its first play
};

Kinds FindKinds(const VoiceTimeline& timeline) {
  const auto& samples = timeline.dac;
  Kinds kinds;
  std::vector<std::uint32_t> unplaced;
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (samples[i].length != 0 && samples[i].origin == kUnplaced && samples[i].kept != 0)
      unplaced.push_back(static_cast<std::uint32_t>(i));
  StartIndex starts(timeline, std::move(unplaced));
  std::unordered_map<std::uint64_t, std::size_t> by_origin;
  auto add_kind = [&](std::size_t i, const DacSample& sample) {
    kinds.longest.push_back(sample);
    kinds.first.push_back(i);
    return kinds.longest.size() - 1;
  };
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const DacSample sample = samples[i];
    const auto index = static_cast<std::uint32_t>(i);
    std::size_t kind = SIZE_MAX;
    if (sample.length == 0) {  // no loud byte: nothing was heard
      kinds.kind_of.push_back(kNoKind);
      continue;
    }
    if (sample.origin != kUnplaced) {
      const auto [where, added] = by_origin.try_emplace(sample.origin, kinds.longest.size());
      kind = added ? add_kind(i, sample) : where->second;
    } else if (sample.kept == 0) {
      kind = add_kind(i, sample);  // no byte kept to tell it by: a kind no other sample is
    } else if (const std::uint32_t found = starts.Find(index); found != kNone) {
      kind = found;
    } else {
      kind = add_kind(i, sample);
      starts.Move(static_cast<std::uint32_t>(kind), index);
    }
    kinds.kind_of.push_back(static_cast<std::uint32_t>(kind));
    if (sample.length > kinds.longest[kind].length) {
      kinds.longest[kind] = sample;
      if (sample.origin == kUnplaced) starts.Move(static_cast<std::uint32_t>(kind), sample.kept != 0 ? index : kNone);
    }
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
  // Each lag's sum of products against the energy of the bytes it pairs; both whole sums, or
  // halves, so this is the quotient the products added one by one would give.
  const std::vector<std::int64_t> products = Autocorrelation(bytes, most_lag + 1);
  std::vector<std::int64_t> squares(bytes.size() + 1, 0);  // of the first i bytes
  for (std::size_t i = 0; i < bytes.size(); ++i) squares[i + 1] = squares[i] + (bytes[i] - 128) * (bytes[i] - 128);
  auto correlation = [&](std::size_t lag) {
    if (lag >= bytes.size()) return 0.0;
    const std::int64_t twice_energy = squares[bytes.size() - lag] + squares[bytes.size()] - squares[lag];
    const double energy = 0.5 * static_cast<double>(twice_energy);
    return energy > 0 ? static_cast<double>(products[lag]) / energy : 0.0;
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
