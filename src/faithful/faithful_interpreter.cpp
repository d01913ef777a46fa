#include "faithful/faithful_interpreter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "faithful/drum_notes.h"
#include "faithful/fm_envelope.h"
#include "faithful/sounding_pitch.h"
#include "faithful/voice_math.h"

namespace korvane::faithful {

namespace {

// A voice whose carriers are all this far below full, by their levels and envelopes, is silent:
// where Game_Music_Emu's render of a made log falls to zero, within a frame.
constexpr double kSilentDb = 78;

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
  if (dac_.Finish()) {
    timeline_.dac = dac_.TakeSamples();
    timeline_.dac_bytes = dac_.TakeBytes();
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
    if (voice < kPsg1) silent_at_[voice] = SilentAt(voice);
    VoiceRecord state = voice < kPsg1 ? FmState(voice, strike) : PsgState(voice, strike);
    // A patch is taken where the registers key a note, heard or not, so that a voice falling
    // silent changes no patch; the rest of the note keeps it, and is heard at the pitch the
    // patch sounds, folded into MIDI's notes.
    if (voice < kPsg1) {
      const bool keyed = state.sounding;
      const bool starts = keyed && (strike || (keyed_sounding_ >> voice & 1) == 0);
      keyed_sounding_ = (keyed_sounding_ & ~(1u << voice)) | std::uint32_t{keyed} << voice;
      state.patch = starts ? PatchOf(voice) : (last != nullptr ? last->patch : 0);
      if (keyed && position_ >= silent_at_[voice]) state = VoiceRecord{.sample = state.sample, .patch = state.patch};
      if (state.sounding)
        state.cents = static_cast<float>(IntoMidiNotes(state.cents + timeline_.patches[state.patch].sounding_cents));
    }
    if (last != nullptr && !strike && SameState(*last, state)) continue;
    state.strike = strike && state.sounding;
    if (voice == kNoise && state.sounding && (state.strike || last == nullptr || !last->sounding) &&
        psg_.noise_rate() == kNoiseFollowsTone3)
      ++timeline_.noise_tone3_periods[psg_.tone_period(kPsgTones - 1)];
    // Waits of nothing: the newer state stands, a strike in between still counts.
    const bool again = last != nullptr && last->sample == position_;
    if (again) state.strike = state.strike || last->strike;
    if (has_last && !again) Emit(voice, *last);
    // Field by field into place: the state was made in pieces, and a copy of it whole would
    // wait for each piece's store to land before loading it back.
    VoiceRecord& record = latest_[voice];
    record.sample = state.sample;
    record.cents = state.cents;
    record.level_db = state.level_db;
    record.sounding = state.sounding;
    record.strike = state.strike;
    record.patch = state.patch;
    record.drum = state.drum;
    has_latest_ |= 1u << voice;
  }
  dirty_ = 0;
  next_silence_ = kNever;
  for (const std::uint64_t silent : silent_at_)
    if (silent > position_) next_silence_ = std::min(next_silence_, silent);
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
      if (keeps_dac_) dac_.Enable(fm_.dac_enabled());
      dirty_ |= 1u << kDacChannel;
      return;
    default:
      // Channel 6's outputs. The classic rule: a stereo write to it while the DAC plays starts a
      // sample, where the log does not say where its samples start.
      if (fm_.Write(port, reg, data).changed) dirty_ |= 1u << kDacChannel;
      marks_[kPlayedMarks + kDacChannel] = 1;  // so that the next look sees the outputs as they are
      if (keeps_dac_) dac_.OutputsWritten();
      return;
  }
}

void FaithfulInterpreter::KeyOnOff(std::uint8_t data) {
  const int channel = Ym2612Registers::KeyChannel(data);
  if (channel < 0) return;
  const bool was_keyed = fm_.keyed_operators(channel) != 0;
  fm_.KeyOnOff(data);
  // A key-on over a keyed voice does not restart it; one after a key-off does, even unheard.
  if (!was_keyed && fm_.keyed_operators(channel) != 0) {
    strikes_ |= 1u << channel;
    keyed_at_[channel] = position_;
  }
  dirty_ |= 1u << channel;
}

void FaithfulInterpreter::WaitThroughSilence(std::uint64_t samples) {
  while (position_ + samples > next_silence_) {
    const std::uint64_t until = next_silence_ - position_;
    dac_.Wait(until);
    position_ += until;
    samples -= until;
    for (int channel = 0; channel < kFmChannels; ++channel)
      if (silent_at_[channel] == position_) dirty_ |= 1u << channel;
    Record();
  }
  dac_.Wait(samples);
  position_ += samples;
}

std::uint64_t FaithfulInterpreter::SilentAt(int channel) {
  if (fm_.keyed_operators(channel) == 0) return kNever;
  const Ym2612Patch patch = fm_.patch(channel);
  const int key_code = fm_.key_code(channel);
  // Most records change a voice's pitch alone, its envelope and levels as they were.
  Fall& known = falls_[channel];
  if (known.keyed_at == keyed_at_[channel] && known.key_code == key_code && known.registers == patch) return known.silent_at;
  known = {patch, keyed_at_[channel], key_code, Fall::Reckon(patch, keyed_at_[channel], key_code, fm_.carriers(channel))};
  return known.silent_at;
}

std::uint64_t FaithfulInterpreter::Fall::Reckon(const Ym2612Patch& patch, std::uint64_t keyed_at, int key_code,
                                                 unsigned carriers) {
  double latest = 0;  // seconds after the key-on, of the carriers that attack
  bool attacks = false;
  bool heard_unattacked = false;  // a carrier that never attacks, at a level that would be heard
  for (int op = 0; op < kOperators; ++op) {
    if ((carriers >> op & 1) == 0) continue;
    const double room_db = kSilentDb - kTotalLevelStepDb * patch.total_level(op);
    if (patch.attack_rate(op) == 0) {
      heard_unattacked = heard_unattacked || room_db > 0;
      continue;
    }
    attacks = true;
    if (room_db > 0) latest = std::max(latest, SecondsToFall(patch, op, key_code, room_db));
  }
  // No carrier attacks: registers the log never wrote a patch into, whose levels alone tell.
  if (!attacks) return heard_unattacked ? kNever : keyed_at;
  if (std::isinf(latest)) return kNever;
  return keyed_at + static_cast<std::uint64_t>(std::llround(latest * kSampleRate));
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
  // Most often the sound it found last, louder or softer: that patch, with no search for it.
  if (patch_of_[channel] != kNoPatch && registers.SoundsAs(found_with_[channel])) return patch_of_[channel];
  found_with_[channel] = registers;
  patch_of_[channel] = FindPatch(registers, channel);
  return patch_of_[channel];
}

std::uint32_t FaithfulInterpreter::FindPatch(const Ym2612Patch& registers, int channel) {
  // A carrier's total level is the note's loudness, not its sound: patches differing only there are one.
  auto& patches = timeline_.patches;
  const auto [found, is_new] = patch_numbers_.try_emplace(registers, static_cast<std::uint32_t>(patches.size()));
  if (is_new) patches.push_back(FmPatch{registers, channel, static_cast<float>(SoundingCents(registers, fm_.key_code(channel)))});
  return found->second;
}

}  // namespace korvane::faithful
