#include "faithful/dac_source.h"

#include <algorithm>
#include <cstdlib>

#include "chips/genesis_timing.h"

namespace korvane::faithful {

namespace {

// A DAC byte this close to the midpoint is silence (-30 dB): drivers' silence is seldom exact.
constexpr int kDacQuiet = 4;
constexpr std::size_t kMaxQuietRun = 4096;
constexpr std::uint32_t kMaxKeptSampleBytes = 1u << 20;
// A DAC byte this long after the last one stops playing begins a new sample: more than a GYM
// frame's burst apart, so a sample spread over frames stays one.
constexpr std::uint64_t kDacPause = kSamplesPerFrame / 2;
constexpr std::uint64_t kPlacedDacPause = kSampleRate / 4;
constexpr std::uint64_t kNever = DacPlay::kNever;
// The log's waits a stream's play is held across before it is worked out, byte by byte.
constexpr std::size_t kMostHeldWaits = std::size_t{1} << 16;
// The bytes of the plays worked out that are kept to be taken again.
constexpr std::size_t kMostRecalledBytes = std::size_t{16} << 20;

bool Loud(std::uint8_t data) { return std::abs(data - kDacMidpoint) > kDacQuiet; }

}  // namespace

// ---- The bytes, one by one

// Laid out for a log whose driver writes each byte itself: a byte that goes on with the open
// sample takes no call, and the rest (a sample's start, its quiet bytes) leave the way.
void DacSource::Play(std::uint8_t data) {
  if (!enabled_) return;  // the chip ignores the data then
  const bool loud = Loud(data);
  // Drivers write silence between their samples; only loud bytes after a pause start one. Where
  // the log names its samples' starts, only a long silence ends one without a start.
  if (restart_ || !open_ || (loud && position_ > samples_.back().end + (placed_ ? kPlacedDacPause : kDacPause)))
      [[unlikely]] {
    if (!restart_ && !loud) return;
    StartSample();
  }
  ++bank_at_;
  if (!loud) {
    if (quiet_.size() < kMaxQuietRun) quiet_.push_back(data);
    else keeping_ = false;  // the kept bytes must stay the sample's beginning
    return;
  }
  DacSample& sample = samples_.back();
  // Quiet bytes between loud ones belong to the sample; those behind its last loud byte do not.
  if (!quiet_.empty()) [[unlikely]] AddQuiet(sample);
  AddByte(sample, data);
  loud_ = true;
}

void DacSource::AddQuiet(DacSample& sample) {
  for (const std::uint8_t quiet : quiet_) AddByte(sample, quiet);
  quiet_.clear();
}

// A sample the log places is told apart by its place, and only its longest play's bytes are
// read (for its pitch): a play no longer than an earlier one of the same place gives back the
// bytes it kept, so that a long log's drums do not fill the room for bytes.
void DacSource::Settle() {
  DacSample& last = samples_.back();
  if (last.origin == kUnplaced || !settles_) return;
  const auto [longest, first] = longest_.try_emplace(last.origin, last.length);
  if (first || last.length > longest->second) {
    longest->second = last.length;
    return;
  }
  if (last.kept_at + last.kept == bytes_.size()) {
    bytes_.resize(last.kept_at);
    last.kept = 0;
  }
}

// Out of line: a sample starts once for many bytes.
void DacSource::StartSample() {
  if (!samples_.empty()) Settle();
  DacSample sample;
  sample.start = position_;
  sample.end = position_;
  // A named start is its own place; loud bytes after a pause come from further on in the data.
  if (restart_ && placed_) bank_at_ = origin_;
  sample.origin = placed_ ? bank_at_ : kUnplaced;
  sample.rate = restart_ && placed_ ? rate_ : 0;
  sample.kept_at = bytes_.size();
  samples_.push_back(sample);
  open_ = true;
  restart_ = false;
  keeping_ = true;
  side_ = 0;
  quiet_.clear();
}

void DacSource::AddByte(DacSample& sample, std::uint8_t data) {
  ++sample.length;
  const int distance = data - kDacMidpoint;
  sample.peak = static_cast<std::uint8_t>(std::max(int{sample.peak}, std::abs(distance)));
  sample.energy += static_cast<std::uint64_t>(distance * distance);
  // Crossings from one loud side to the other: a dithered silence does not cross.
  if (std::abs(distance) > kDacQuiet) {
    const int side = distance > 0 ? 1 : -1;
    sample.crossings += static_cast<std::uint32_t>(side_ != 0 && side != side_);
    side_ = side;
  }
  if (keeping_) {
    if (sample.kept < kMaxKeptSampleBytes && bytes_.size() < kMaxKeptDacBytes) [[likely]] {
      bytes_.push_back(data);
      ++sample.kept;
    } else {
      keeping_ = false;
    }
  }
}

// ---- The log's events

void DacSource::HeedWait(std::uint64_t samples) {
  position_ += samples;
  waits_.push_back(position_);
  if (waits_.size() >= kMostHeldWaits) CatchUp();
}

void DacSource::Enable(bool on) {
  CatchUp();
  enabled_ = on;
}

void DacSource::SampleStart(std::uint64_t offset, std::uint32_t rate) {
  CatchUp();
  origin_ = offset;
  rate_ = rate;
  placed_ = true;
  restart_ = true;
}

void DacSource::Stream(const DacPlay* play, std::uint64_t until, std::span<const std::uint8_t> bank) {
  // The bank may have grown since the last event: the bytes due before now are the old bank's.
  bank_ = bank.first(std::min(bank_.size(), bank.size()));
  CatchUp();
  if (bank.size() != bank_.size()) {
    recalled_.clear();  // a play past the old bank's end read silence where the new one has data
    measured_.clear();
    recalled_bytes_ = 0;
  }
  bank_ = bank;
  play_ = play != nullptr ? *play : DacPlay{};
  until_ = until;
  from_ = position_;
  streaming_ = play_.due < until_;
}

bool DacSource::Finish() {
  if (finished_) return false;
  finished_ = true;
  CatchUp();
  // A sample ends where a wait after its last loud byte ends, before any later one starts: only
  // the last may reach the log's end.
  if (!samples_.empty()) {
    DacSample& last = samples_.back();
    last.end = std::min(std::max(last.end, last.start), position_);
    Settle();
  }
  return true;
}

// ---- A stream's play

// Plays the stream's bytes due since from_ as the log's waits since came.
void DacSource::CatchUp() {
  if (!streaming_) return;
  const std::uint64_t plays = play_.PlaysBefore(std::min(position_, until_));
  if (plays != 0 && !enabled_ && !loud_) {
    play_.Skip(plays);  // unheard, its bytes change nothing
  } else if (plays != 0 && Fresh() && TakeMeasured(plays)) {
    play_.Skip(plays);
  } else if (const Recalled* recalled = plays != 0 && Fresh() ? Recall(plays) : nullptr;
             recalled == nullptr || !TakeAgain(*recalled)) {
    WorkOut(plays);
  } else {
    play_.Skip(plays);
  }
  waits_.clear();
  from_ = position_;
  streaming_ = play_.due < until_;
}

// The bytes one by one, each at its time within the log's wait.
void DacSource::WorkOut(std::uint64_t plays) {
  position_ = from_;
  for (const std::uint64_t end : waits_) {
    while (plays != 0 && play_.due < end) {
      if (play_.due > position_) Advance(play_.due - position_);
      Play(play_.Next(bank_));
      --plays;
    }
    Advance(end - position_);
  }
}

// Whether the play starts now from where the log named, with nothing of the DAC's between: as
// the play's first byte would find a sampler just made.
bool DacSource::Fresh() const {
  return play_.at == 0 && play_.whole == 0 && play_.part == 0 && play_.due == play_.origin && from_ == play_.origin &&
         restart_ && placed_ && origin_ == play_.start && rate_ == play_.rate && !loud_ && enabled_;
}

// ---- A sample's bytes measured once

// What AddByte makes of byte `k` of a play, `data`, after the bytes before it.
void DacSource::Measured::Step(Prefix& prefix, std::uint32_t k, std::uint8_t data) {
  const int distance = data - kDacMidpoint;
  prefix.energy += static_cast<std::uint64_t>(distance * distance);
  prefix.peak = static_cast<std::uint8_t>(std::max(int{prefix.peak}, std::abs(distance)));
  if (Loud(data)) {
    const std::int8_t side = distance > 0 ? 1 : -1;
    prefix.crossings += static_cast<std::uint32_t>(prefix.side != 0 && side != prefix.side);
    prefix.side = side;
    // From the play's start to its first loud byte too: a pause there would start a sample.
    prefix.longest_gap = std::max(prefix.longest_gap, k - (prefix.last_loud != 0 ? prefix.last_loud - 1 : 0));
    prefix.last_loud = k + 1;
    prefix.quiet_run = 0;
  } else {
    prefix.longest_quiet = std::max(prefix.longest_quiet, ++prefix.quiet_run);
  }
}

DacSource::Prefix DacSource::Measured::PrefixOf(std::uint64_t count) const {
  Prefix prefix = marks[count / kMarkEvery];
  for (std::uint64_t k = count / kMarkEvery * kMarkEvery; k < count; ++k)
    Step(prefix, static_cast<std::uint32_t>(k), bytes[k]);
  return prefix;
}

// The bytes a play from `start`, `step` apart, reads, measured on to the first `count`.
void DacSource::Measured::Extend(std::span<const std::uint8_t> bank, std::uint64_t start, std::uint8_t step,
                                 std::uint64_t count) {
  if (marks.empty()) marks.push_back({});
  // Room at once, and still doubling: later plays from the place may be a little longer each.
  if (count > bytes.capacity()) {
    bytes.reserve(std::max<std::size_t>(count, 2 * bytes.capacity()));
    marks.reserve(bytes.capacity() / kMarkEvery + 1);
  }
  // Each prefix from the one before, carried in registers rather than loaded back.
  Prefix next = PrefixOf(bytes.size());
  const std::size_t from = bytes.size();
  bytes.resize(count);
  for (std::size_t k = from; k < count; ++k) {
    const std::uint64_t offset = start + k * step;
    const std::uint8_t data = offset < bank.size() ? bank[offset] : vgm::kPcmSilence;
    Step(next, static_cast<std::uint32_t>(k), data);
    bytes[k] = data;
    if ((k + 1) % kMarkEvery == 0) marks.push_back(next);
  }
}

// The samples of the play's first `plays` bytes where they are one sample, taken from its bytes
// measured once, as the bytes one by one would make them: a slow play, started now from where
// the log named, that no pause can cut and whose quiet runs are all kept. False where it may not
// be so; nothing has changed then.
bool DacSource::TakeMeasured(std::uint64_t plays) {
  if (!play_.slow() || play_.loop || play_.reverse || plays > kMaxKeptSampleBytes) return false;
  Measured& measured = measured_[{play_.start, play_.step}];
  if (measured.bytes.size() < plays) {
    const std::uint64_t more = plays - measured.bytes.size();
    const std::uint64_t room = more + (more / Measured::kMarkEvery + 1) * sizeof(Prefix);
    if (recalled_bytes_ + room > kMostRecalledBytes) return false;
    recalled_bytes_ += room;
    measured.Extend(bank_, play_.start, play_.step, plays);
  }
  const Prefix all = measured.PrefixOf(plays);
  // Byte k plays ceil(k * kSampleRate / rate) samples after the first.
  const auto offset_of = [&](std::uint64_t k) { return (k * kSampleRate + play_.rate - 1) / play_.rate; };
  if (offset_of(all.longest_gap) > kPlacedDacPause || all.longest_quiet >= kMaxQuietRun) return false;
  const std::uint64_t length = all.last_loud;  // the bytes to the last loud one
  if (bytes_.size() + length > kMaxKeptDacBytes) return false;
  const Prefix sound = measured.PrefixOf(length);
  if (!samples_.empty()) Settle();
  DacSample sample;
  sample.start = play_.origin;
  sample.end = play_.origin;
  sample.origin = play_.start;
  sample.rate = play_.rate;
  sample.kept_at = bytes_.size();
  sample.kept = static_cast<std::uint32_t>(length);
  sample.length = static_cast<std::uint32_t>(length);
  sample.crossings = sound.crossings;
  sample.peak = sound.peak;
  sample.energy = sound.energy;
  if (length != 0) {
    // Its end is that of the wait after its last loud byte, or the next byte's time.
    const std::uint64_t loud_at = play_.origin + offset_of(length - 1);
    const std::uint64_t wait = *std::upper_bound(waits_.begin(), waits_.end(), loud_at);
    sample.end = length < plays ? std::min(wait, play_.origin + offset_of(length)) : wait;
  }
  const auto first = measured.bytes.begin();
  bytes_.insert(bytes_.end(), first, first + static_cast<std::ptrdiff_t>(length));
  samples_.push_back(sample);
  open_ = true;
  restart_ = false;
  keeping_ = true;
  side_ = sound.side;
  bank_at_ = play_.start + plays;
  quiet_.assign(first + static_cast<std::ptrdiff_t>(length), first + static_cast<std::ptrdiff_t>(plays));
  return true;
}

std::size_t DacSource::PlayHash::operator()(const PlayKey& key) const {
  std::size_t hash = std::hash<std::uint64_t>{}(key.start);
  for (const std::uint64_t field : {key.length, key.rate, key.plays, std::uint64_t{key.step},
                                    std::uint64_t{key.reverse} << 1 | key.loop})
    hash = hash * 0x9E3779B97F4A7C15u + std::hash<std::uint64_t>{}(field);
  return hash;
}

// The play's first `plays` bytes as a sampler just made would take them, a byte due at each
// time the play gives and a wait from each to the next, worked out once for each play alike.
// Null when the plays kept are too many to keep another.
const DacSource::Recalled* DacSource::Recall(std::uint64_t plays) {
  const PlayKey key{play_.start, play_.length, play_.rate, plays, play_.step, play_.reverse, play_.loop};
  if (const auto found = recalled_.find(key); found != recalled_.end()) return &found->second;
  if (recalled_bytes_ >= kMostRecalledBytes) return nullptr;
  DacSource apart;
  apart.settles_ = false;
  apart.enabled_ = true;
  apart.placed_ = true;
  apart.restart_ = true;
  apart.origin_ = play_.start;
  apart.rate_ = play_.rate;
  Recalled recalled;
  DacPlay play = play_;
  bool loud_before = false;   // the byte before was loud
  bool any_loud = false;
  std::uint64_t loud_at = 0;  // the last loud byte's time
  std::uint64_t after_loud = kNever;
  for (std::uint64_t k = 0; k < plays; ++k) {
    const std::uint64_t at = play.due - play_.origin;
    if (at > apart.position_) apart.Advance(at - apart.position_);
    if (loud_before) {
      recalled.after_loud.back() = at;
      after_loud = at;
    }
    const std::uint8_t data = play.Next(bank_);
    // Its pause was found against the last loud byte's end, somewhere in [its time + 1, the next
    // byte's time] as the log's waits fall: an answer that hangs on where is not taken again.
    if (Loud(data) && any_loud && loud_at + 1 + kPlacedDacPause < at &&
        at <= after_loud + kPlacedDacPause)
      recalled.exact = false;
    apart.Play(data);
    recalled.last_loud.resize(apart.samples_.size(), kNever);
    recalled.after_loud.resize(apart.samples_.size(), kNever);
    loud_before = apart.loud_;
    if (loud_before) {
      recalled.last_loud.back() = at;
      recalled.after_loud.back() = kNever;
      any_loud = true;
      loud_at = at;
      after_loud = kNever;
    }
  }
  recalled.samples = std::move(apart.samples_);
  recalled.bytes = std::move(apart.bytes_);
  recalled.quiet = std::move(apart.quiet_);
  recalled.bank_at = apart.bank_at_;
  recalled.keeping = apart.keeping_;
  recalled.side = apart.side_;
  recalled_bytes_ += recalled.bytes.size() + recalled.quiet.size() + recalled.samples.size() * sizeof(DacSample);
  return &recalled_.emplace(key, std::move(recalled)).first->second;
}

// The recalled play's samples, as the bytes would have made them here; false if they might not.
bool DacSource::TakeAgain(const Recalled& recalled) {
  if (!recalled.exact || bytes_.size() + recalled.bytes.size() > kMaxKeptDacBytes) return false;
  const std::uint64_t origin = play_.origin;
  std::size_t wait = 0;
  for (std::size_t i = 0; i < recalled.samples.size(); ++i) {
    DacSample sample = recalled.samples[i];
    sample.start += origin;
    sample.end = sample.start;
    if (recalled.last_loud[i] != kNever) {
      // Its end is that of the wait after its last loud byte: the next byte's, or the log's.
      const std::uint64_t loud_at = origin + recalled.last_loud[i];
      while (waits_[wait] <= loud_at) ++wait;
      sample.end = recalled.after_loud[i] == kNever ? waits_[wait] : std::min(waits_[wait], origin + recalled.after_loud[i]);
    }
    if (!samples_.empty()) Settle();
    const auto kept = recalled.bytes.begin() + static_cast<std::ptrdiff_t>(sample.kept_at);
    sample.kept_at = bytes_.size();
    bytes_.insert(bytes_.end(), kept, kept + sample.kept);
    samples_.push_back(sample);
  }
  open_ = open_ || !recalled.samples.empty();
  restart_ = recalled.samples.empty() && restart_;
  keeping_ = recalled.keeping;
  side_ = recalled.side;
  bank_at_ = recalled.bank_at;
  quiet_ = recalled.quiet;
  return true;
}

}  // namespace korvane::faithful
