#include "faithful/drum_notes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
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

constexpr std::uint8_t kFirstPercussion = 60;  // bongos and on, to 81
constexpr std::uint8_t kLastPercussion = 81;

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

double LoudnessDb(const DacSample& sample) {
  constexpr double kFullScale = 128.0, kCrestDb = 9, kSilenceDb = -96;
  if (sample.peak == 0 || sample.length == 0) return kSilenceDb;
  const double peak = 20.0 * std::log10(sample.peak / kFullScale);
  const double rms = 10.0 * std::log10(static_cast<double>(sample.energy) / sample.length / (kFullScale * kFullScale));
  return std::min(peak, rms + kCrestDb);
}

int SamplePitch(std::span<const std::uint8_t> bytes, double rate, int fallback) {
  constexpr std::size_t kLongestLook = 8192;
  constexpr double kLowest = 40, kHighest = 2000;  // Hz
  constexpr double kClearPeak = 0.5;               // of the waveform's own energy
  const Period period = StrongestPeriod(bytes.first(std::min(bytes.size(), kLongestLook)), rate, kLowest, kHighest);
  if (period.clarity < kClearPeak || period.hz <= 0) return fallback;
  return std::clamp(static_cast<int>(std::lround(69 + 12 * std::log2(period.hz / 440.0))), 0, 127);
}

DacKit DacKitOf(const VoiceTimeline& timeline) {
  const auto& samples = timeline.dac;
  const Kinds kinds = FindKinds(timeline);
  const std::size_t kind_count = kinds.longest.size();

  // Placed kinds played at rates a semitone apart are instruments.
  std::vector<RateCounts> rates(kind_count);
  std::vector<std::uint64_t> plays(kind_count, 0);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::uint32_t kind = kinds.kind_of[i];
    if (kind == kNoKind) continue;
    ++plays[kind];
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
  // In order of first play: instruments numbered so, each at the pitch its longest play's bytes
  // tell; drums each of the kind its longest play's features tell.
  std::vector<std::size_t> by_first(kind_count);
  for (std::size_t k = 0; k < kind_count; ++k) by_first[k] = k;
  std::sort(by_first.begin(), by_first.end(), [&](auto a, auto b) { return kinds.first[a] < kinds.first[b]; });
  DacKit kit;
  std::vector<std::size_t> entry_of(kind_count);
  int instruments = 0;
  for (const std::size_t k : by_first) {
    const DacSample& longest = kinds.longest[k];
    const std::span<const std::uint8_t> bytes{timeline.dac_bytes.data() + longest.kept_at, longest.kept};
    KitSample& entry = kit.samples.emplace_back();
    entry_of[k] = kit.samples.size() - 1;
    entry.first = kinds.first[k];
    entry.longest = longest;
    entry.plays = plays[k];
    // A rate the log does not state is the one its bytes came at.
    const std::uint64_t lasted = longest.end - longest.start;
    entry.rate = base_rate[k] != 0 ? base_rate[k]
                 : lasted != 0     ? static_cast<double>(longest.length) * kSampleRate / static_cast<double>(lasted)
                                   : 0;
    if (pitched[k]) {
      entry.instrument = instruments++;
      entry.note = static_cast<std::uint8_t>(SamplePitch(bytes, base_rate[k], kMiddleC));
      continue;
    }
    entry.features = FeaturesOf(bytes, entry.rate, longest.length);
    entry.kind = KindOf(entry.features);
    entry.note = KindNotes(entry.kind).front();
  }

  for (std::size_t i = 0; i < samples.size(); ++i) {
    kit.notes.emplace_back();
    const std::uint32_t k = kinds.kind_of[i];
    kit.sample_of.push_back(k == kNoKind ? kNoSample : static_cast<std::uint32_t>(entry_of[k]));
  }
  kit.Renote(timeline);
  return kit;
}

void DacKit::Renote(const VoiceTimeline& timeline) {
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (sample_of[i] == kNoSample) continue;
    const KitSample& entry = samples[sample_of[i]];
    if (entry.instrument == kDrum) {
      notes[i] = {entry.note, kDrum};
      continue;
    }
    const double rate = timeline.dac[i].rate;
    const int steps = rate != 0 ? SemitonesBetween(rate, entry.rate) : 0;
    notes[i] = {static_cast<std::uint8_t>(std::clamp(entry.note + steps, 0, 127)), entry.instrument};
  }
}

// ---- Channel 10's keys

void NoiseKeys::Take(const VoiceRecord& record) {
  const bool strikes = record.sounding && (record.strike || !sounding_);
  sounding_ = record.sounding;
  if (!record.sounding || record.drum == 0) return;
  // Any burst may be short, and play another drum.
  for (const std::uint8_t drum : {record.drum, NoiseDrumOfLength(record.drum, 0, 1)}) {
    played_.set(drum & 0x7F);
    strikes_[drum & 0x7F] += strikes;
  }
}

namespace {

// Where a kind's own notes are taken: the percussion General MIDI leaves to spare, then any key
// past them.
std::vector<std::uint8_t> SpareKeys() {
  std::vector<std::uint8_t> keys = {54, 56, 58, 53, 52, 59};
  for (int key = kFirstPercussion; key <= kLastPercussion; ++key) keys.push_back(static_cast<std::uint8_t>(key));
  for (int key = 82; key < 128; ++key) keys.push_back(static_cast<std::uint8_t>(key));
  for (int key = 34; key >= 0; --key) keys.push_back(static_cast<std::uint8_t>(key));
  return keys;
}

}  // namespace

NoiseKeyMap KeyDrums(DacKit& kit, const VoiceTimeline& timeline, std::vector<PatchChoice>& patches,
                     const std::vector<PatchUse>& uses, const NoiseKeys& noise) {
  NoiseKeyMap noise_keys;
  for (int note = 0; note < 128; ++note) noise_keys[note] = static_cast<std::uint8_t>(note);
  struct Sound {
    std::uint64_t strikes;
    DrumKind kind;
    int own;  // the noise's own note; -1 for the others
    std::uint8_t* key;
  };
  std::vector<Sound> sounds;
  for (int note = 0; note < 128; ++note)
    if (noise.plays(note)) sounds.push_back({noise.strikes(note), KindOfNote(note), note, &noise_keys[note]});
  for (KitSample& entry : kit.samples)
    if (entry.instrument == kDrum) sounds.push_back({entry.plays, entry.kind, -1, &entry.note});
  for (std::size_t p = 0; p < patches.size(); ++p)
    if (patches[p].drum)
      sounds.push_back({p < uses.size() ? uses[p].notes : 0, KindOfNote(patches[p].drum_note), -1, &patches[p].drum_note});
  // The most struck sound first takes its kind's usual note.
  std::stable_sort(sounds.begin(), sounds.end(), [](const Sound& a, const Sound& b) { return a.strikes > b.strikes; });
  const std::vector<std::uint8_t> spare = SpareKeys();
  std::bitset<128> taken;
  for (const Sound& sound : sounds) {
    std::optional<std::uint8_t> key;
    if (sound.own >= 0 && !taken[sound.own]) key = static_cast<std::uint8_t>(sound.own);
    for (const DrumKind kind : {sound.kind, NeighbourOf(sound.kind)})
      for (const std::uint8_t note : KindNotes(kind))
        if (!key && !taken[note]) key = note;
    for (const std::uint8_t note : spare)
      if (!key && !taken[note]) key = note;
    *sound.key = key.value_or(KindNotes(sound.kind).front());  // all 128 taken: share the usual one
    taken.set(*sound.key);
  }
  kit.Renote(timeline);
  return noise_keys;
}

}  // namespace korvane::faithful
