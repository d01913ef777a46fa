#include "faithful/faithful_interpreter.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "common/task_threads.h"
#include "faithful/drum_notes.h"
#include "faithful/voice_math.h"

namespace korvane::faithful {

namespace {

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
    RecordStore& records = timeline_.voices[voice];
    VoiceRecord state = voice < kPsg1 ? FmState(voice, strike) : PsgState(voice, strike);
    const VoiceRecord* last = records.empty() ? nullptr : &records.back();
    if (last == nullptr) first_strikes_ |= std::uint32_t{strike} << voice;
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
    // Field by field into place: the state was made in pieces, and a copy of it whole would
    // wait for each piece's store to land before loading it back.
    VoiceRecord& record = again ? records.back() : records.emplace_back();
    record.sample = state.sample;
    record.cents = state.cents;
    record.level_db = state.level_db;
    record.sounding = state.sounding;
    record.strike = state.strike;
    record.patch = state.patch;
    record.drum = state.drum;
  }
  dirty_ = 0;
  std::fill_n(marks_.begin() + kPlayedMarks, kFmChannels, std::uint8_t{0});
  strikes_ = 0;
  if (compare_writes_ && looks_) {
    const auto& voices = timeline_.voices;
    if (std::none_of(voices.begin(), voices.begin() + kFmChannels, [](const auto& records) { return records.empty(); })) {
      compare_writes_ = false;
      fm_.LookAt(played_);  // the registers as they are now, for the next wait to hold against
    }
  }
}

// ---- A log in pieces

void FaithfulInterpreter::ResumeAt(const Ym2612Registers& fm, const Sn76489Registers& psg, std::uint64_t position) {
  fm_ = fm;
  psg_ = psg;
  position_ = position;
  compare_writes_ = false;
  fm_.LookAt(played_);
  for (int voice = kFm1; voice < kFm1 + kFmChannels; ++voice) {
    // Before any record of the piece: never taken for a record made at the same sample.
    VoiceRecord state = FmState(voice, false);
    state.sample = 0;
    state.patch = kCarriedPatch;
    timeline_.voices[voice].push_back(state);
  }
}

void FaithfulInterpreter::Append(std::span<FaithfulInterpreter* const> pieces) {
  std::vector<std::vector<std::uint32_t>> patch_numbers;  // of each piece's patches, here
  std::size_t records = 0;
  for (FaithfulInterpreter* piece : pieces) {
    std::vector<std::uint32_t>& numbers = patch_numbers.emplace_back();
    for (const FmPatch& patch : piece->timeline_.patches) numbers.push_back(FindPatch(patch.registers, patch.first_voice));
    records += RecordCount(piece->timeline_);
  }
  {
    TaskThreads tasks(records >= kRecordsForThreads);
    for (int voice = 0; voice < kVoices; ++voice)
      tasks.Run([this, voice, pieces, &patch_numbers] { AppendVoice(voice, pieces, patch_numbers); });
    tasks.Wait();
  }
  if (pieces.empty()) return;
  const FaithfulInterpreter& last = *pieces.back();
  fm_ = last.fm_;
  psg_ = last.psg_;
  played_ = last.played_;
  position_ = last.position_;
  // The patches found last were found in the first piece: any later strike looks again.
  std::fill_n(marks_.begin() + kPatchMarks, kFmChannels, std::uint8_t{1});
  for (FaithfulInterpreter* piece : pieces) piece->timeline_ = VoiceTimeline();
}

void FaithfulInterpreter::AppendVoice(int voice, std::span<FaithfulInterpreter* const> pieces,
                                      const std::vector<std::vector<std::uint32_t>>& patch_numbers) {
  RecordStore& records = timeline_.voices[voice];
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const FaithfulInterpreter& piece = *pieces[k];
    RecordStore& more = pieces[k]->timeline_.voices[voice];
    // An FM voice's first record is ResumeAt's. A PSG voice's was made as a voice's first is:
    // it is kept as Record keeps a later one.
    std::size_t first = voice < kPsg1 ? 1 : 0;
    if (first == 0 && !more.empty() && !records.empty() && (piece.first_strikes_ >> voice & 1) == 0 &&
        SameState(records.back(), more[0]))
      first = 1;
    if (voice >= kPsg1) {
      records.Append(more, first, more.size());
    } else {
      const std::uint32_t carried = records.empty() ? 0 : records.back().patch;
      const std::vector<std::uint32_t>& numbers = patch_numbers[k];
      records.Append(more, first, more.size(), [carried, &numbers](VoiceRecord& record) {
        record.patch = record.patch == kCarriedPatch ? carried : numbers[record.patch];
      });
    }
    more.clear();  // its room back for the next piece's
  }
}

void FaithfulInterpreter::RareFmWrite(std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
  switch (RegisterAt(port & 1, reg).kind) {
    case FmRegisterKind::kKeyOnOff:
      return KeyOnOff(data);
    case FmRegisterKind::kDacData:
      return dac_.Byte(data);
    case FmRegisterKind::kDacEnable:
      fm_.Write(port, reg, data);
      dac_.Enable(fm_.dac_enabled());
      dirty_ |= 1u << kDacChannel;
      return;
    default:
      // Channel 6's outputs. The classic rule: a stereo write to it while the DAC plays starts a
      // sample, where the log does not say where its samples start.
      if (fm_.Write(port, reg, data).changed) dirty_ |= 1u << kDacChannel;
      marks_[kPlayedMarks + kDacChannel] = 1;  // so that the next look sees the outputs as they are
      dac_.OutputsWritten();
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

}  // namespace korvane::faithful
