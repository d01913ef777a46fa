#include "faithful/faithful_interpreter.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "faithful/drum_notes.h"
#include "faithful/voice_math.h"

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

bool SameState(const VoiceRecord& a, const VoiceRecord& b) {
  return a.sounding == b.sounding && a.cents == b.cents && a.level_db == b.level_db && a.drum == b.drum;
}

}  // namespace

// ---- The log's course

void FaithfulInterpreter::Begin(const LogInfo& info) {
  looks_ = info.format == LogFormat::kGym;
  pitches_ = PitchTable(info.fm_clock != 0 ? info.fm_clock : kNtscFmClock,
                        info.psg_clock != 0 ? info.psg_clock : kNtscPsgClock);
}

VoiceTimeline& FaithfulInterpreter::Finish() {
  if ((dirty_ != 0) | AnyPlayedWritten()) Record();
  for (std::uint32_t held = has_latest_; held != 0; held &= held - 1) Emit(std::countr_zero(held), latest_[std::countr_zero(held)]);
  has_latest_ = 0;
  timeline_.end_sample = position_;
  // A sample ends where a wait after its last loud byte ends, before any later one starts: only
  // the last may reach the log's end.
  if (!timeline_.dac.empty()) {
    DacSample& last = timeline_.dac.back();
    last.end = std::min(std::max(last.end, last.start), position_);
    SettleDacSample();
  }
  return timeline_;
}

void FaithfulInterpreter::Record() {
  std::uint32_t marked = dirty_;
  if (!compare_writes_ && AnyPlayedWritten()) marked |= fm_.LookAt(played_);
  for (std::uint32_t pending = marked; pending != 0; pending &= pending - 1) {
    const int voice = std::countr_zero(pending);
    const bool strike = (strikes_ >> voice & 1) != 0;
    const bool has_last = (has_latest_ >> voice & 1) != 0;
    const VoiceRecord* last = has_last ? &latest_[voice] : nullptr;
    VoiceRecord state = voice < kPsg1 ? FmState(voice, strike) : PsgState(voice, strike);
    if (last != nullptr && !strike && SameState(*last, state)) continue;
    // A patch is taken where a note can start; the rest of the note keeps it.
    if (voice < kPsg1) {
      const bool starts = state.sounding && (strike || last == nullptr || !last->sounding);
      state.patch = starts ? PatchOf(voice) : (last != nullptr ? last->patch : 0);
    }
    state.strike = strike && state.sounding;
    // Waits of nothing: the newer state stands, a strike in between still counts.
    const bool again = last != nullptr && last->sample == position_;
    if (again) state.strike = state.strike || last->strike;
    if (has_last && !again) Emit(voice, *last);
    latest_[voice] = state;
    has_latest_ |= 1u << voice;
  }
  dirty_ = 0;
  std::fill_n(marks_.begin() + kPlayedMarks, kFmChannels, std::uint8_t{0});
  strikes_ = 0;
  if (compare_writes_ && looks_) {
    if ((has_latest_ & kFmVoiceBits) == kFmVoiceBits) {
      compare_writes_ = false;
      fm_.LookAt(played_);  // the registers as they are now, for the next wait to hold against
    }
  }
}

void FaithfulInterpreter::RareFmWrite(std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
  switch (RegisterAt(port & 1, reg).kind) {
    case FmRegisterKind::kKeyOnOff:
      return KeyOnOff(data);
    case FmRegisterKind::kDacData:
      return DacByte(data);
    case FmRegisterKind::kDacEnable:
      fm_.Write(port, reg, data);
      dirty_ |= 1u << kDacChannel;
      return;
    default:
      // Channel 6's outputs. The classic rule: a stereo write to it while the DAC plays starts a
      // sample, where the log does not say where its samples start.
      if (fm_.Write(port, reg, data).changed) dirty_ |= 1u << kDacChannel;
      marks_[kPlayedMarks + kDacChannel] = 1;  // so that the next look sees the outputs as they are
      if (fm_.dac_enabled() && !dac_placed_) dac_restart_ = true;
      return;
  }
}

void FaithfulInterpreter::KeyOnOff(std::uint8_t data) {
  const int channel = Ym2612Registers::KeyChannel(data);
  if (channel < 0) return;
  const bool was_keyed = fm_.keyed_operators(channel) != 0;
  fm_.KeyOnOff(data);
  // A key-on over a keyed voice does not restart it; one after a key-off does, even unheard.
  if (!was_keyed && fm_.keyed_operators(channel) != 0) strikes_ |= 1u << channel;
  dirty_ |= 1u << channel;
}

void FaithfulInterpreter::Emit(int voice, const VoiceRecord& record) {
  if (sink_ != nullptr) sink_->Take(voice, record);
  else timeline_.voices[voice].push_back(record);
}

// ---- The voices' states

VoiceRecord FaithfulInterpreter::FmState(int channel, bool strike) const {
  VoiceRecord state;
  state.sample = position_;
  state.strike = strike;
  double cents = 0;
  const bool pitched = pitches_.Fm(fm_.f_number(channel), fm_.block(channel), cents);
  const bool replaced = channel == kDacChannel && fm_.dac_enabled();
  state.sounding = pitched && fm_.keyed_operators(channel) != 0 && fm_.outputs(channel) != 0 && !replaced;
  if (!state.sounding) return state;
  int least = 127;
  for (int op = 0; op < kOperators; ++op)
    if (fm_.carriers(channel) >> op & 1) least = std::min(least, fm_.total_level(channel, op));
  state.cents = static_cast<float>(cents);
  state.level_db = static_cast<float>(-kTotalLevelStepDb * least);
  return state;
}

VoiceRecord FaithfulInterpreter::PsgState(int voice, bool strike) const {
  VoiceRecord state;
  state.sample = position_;
  state.strike = strike;
  const int channel = voice - kPsg1;
  const int attenuation = psg_.attenuation(channel);
  if (attenuation >= kPsgSilent) return state;
  state.level_db = static_cast<float>(-kPsgStepDb * attenuation);
  if (voice == kNoise) {
    state.sounding = true;
    state.drum = NoiseDrumNote(psg_.noise_white(), psg_.noise_rate());
    return state;
  }
  double cents = 0;
  state.sounding = pitches_.Psg(psg_.tone_period(channel), cents);
  state.cents = static_cast<float>(cents);
  return state;
}

std::uint32_t FaithfulInterpreter::PatchOf(int channel) {
  // Most notes are struck with the registers the voice's previous note had, often written
  // again in between.
  if (marks_[kPatchMarks + channel] == 0) return patch_of_[channel];
  return LookAgain(channel);
}

std::uint32_t FaithfulInterpreter::LookAgain(int channel) {
  marks_[kPatchMarks + channel] = 0;
  const Ym2612Patch registers = fm_.patch(channel);
  if (registers == found_with_[channel] && patch_of_[channel] != kNoPatch) return patch_of_[channel];
  found_with_[channel] = registers;
  patch_of_[channel] = FindPatch(registers, channel);
  return patch_of_[channel];
}

std::uint32_t FaithfulInterpreter::FindPatch(const Ym2612Patch& registers, int channel) {
  // A carrier's total level is the note's loudness, not its sound: patches differing only there are one.
  auto& patches = timeline_.patches;
  const auto [found, is_new] = patch_numbers_.try_emplace(registers, static_cast<std::uint32_t>(patches.size()));
  if (is_new) patches.push_back(FmPatch{registers, channel});
  return found->second;
}

// ---- The DAC

void FaithfulInterpreter::DacByte(std::uint8_t data) {
  if (!fm_.dac_enabled() || !keeps_dac_) return;  // the chip ignores the data then
  auto& samples = timeline_.dac;
  const bool loud = std::abs(data - kDacMidpoint) > kDacQuiet;
  // Where the log names its samples' starts, only a long silence ends one without a start.
  const bool paused = !dac_open_ || position_ > samples.back().end + (dac_placed_ ? kPlacedDacPause : kDacPause);
  // Drivers write silence between their samples; only loud bytes after a pause start one.
  if (dac_restart_ || (paused && loud)) {
    StartDacSample();
  } else if (!dac_open_) {
    return;
  }
  ++dac_bank_at_;
  if (!loud) {
    if (dac_quiet_.size() < kMaxQuietRun) dac_quiet_.push_back(data);
    else dac_keeping_ = false;  // the kept bytes must stay the sample's beginning
    return;
  }
  DacSample& sample = samples.back();
  // Quiet bytes between loud ones belong to the sample; those behind its last loud byte do not.
  for (const std::uint8_t quiet : dac_quiet_) AddDacByte(sample, quiet);
  dac_quiet_.clear();
  AddDacByte(sample, data);
  dac_loud_ = true;
}

// A sample the log places is told apart by its place, and only its longest play's bytes are
// read (for its pitch): a play no longer than an earlier one of the same place gives back the
// bytes it kept, so that a long log's drums do not fill the room for bytes.
void FaithfulInterpreter::SettleDacSample() {
  DacSample& last = timeline_.dac.back();
  if (last.origin == kUnplaced) return;
  const auto [longest, first] = dac_longest_.try_emplace(last.origin, last.length);
  if (first || last.length > longest->second) {
    longest->second = last.length;
    return;
  }
  if (last.kept_at + last.kept == timeline_.dac_bytes.size()) {
    timeline_.dac_bytes.resize(last.kept_at);
    last.kept = 0;
  }
}

void FaithfulInterpreter::StartDacSample() {
  if (!timeline_.dac.empty()) SettleDacSample();
  DacSample sample;
  sample.start = position_;
  sample.end = position_;
  // A named start is its own place; loud bytes after a pause come from further on in the data.
  if (dac_restart_ && dac_placed_) dac_bank_at_ = dac_origin_;
  sample.origin = dac_placed_ ? dac_bank_at_ : kUnplaced;
  sample.rate = dac_restart_ && dac_placed_ ? dac_rate_ : 0;
  sample.kept_at = timeline_.dac_bytes.size();
  timeline_.dac.push_back(sample);
  dac_open_ = true;
  dac_restart_ = false;
  dac_keeping_ = true;
  dac_side_ = 0;
  dac_quiet_.clear();
}

void FaithfulInterpreter::AddDacByte(DacSample& sample, std::uint8_t data) {
  ++sample.length;
  const int distance = data - kDacMidpoint;
  sample.peak = static_cast<std::uint8_t>(std::max(int{sample.peak}, std::abs(distance)));
  // Crossings from one loud side to the other: a dithered silence does not cross.
  if (std::abs(distance) > kDacQuiet) {
    const int side = distance > 0 ? 1 : -1;
    if (dac_side_ != 0 && side != dac_side_) ++sample.crossings;
    dac_side_ = side;
  }
  auto& kept = timeline_.dac_bytes;
  if (dac_keeping_ && sample.kept < kMaxKeptSampleBytes && kept.size() < kMaxKeptDacBytes) {
    kept.push_back(data);
    ++sample.kept;
  } else {
    dac_keeping_ = false;
  }
}

}  // namespace korvane::faithful
