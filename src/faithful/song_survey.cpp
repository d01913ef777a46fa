#include "faithful/song_survey.h"

#include <algorithm>
#include <bit>

namespace korvane::faithful {

namespace {

std::uint64_t Key(int part, std::uint32_t patch, float cents) {
  return std::uint64_t{std::bit_cast<std::uint32_t>(cents)} | std::uint64_t{patch & 0x7FFFFFFF} << 32 |
         std::uint64_t(part) << 63;
}

}  // namespace

SongSurvey::SongSurvey(const LogInfo& info, std::uint64_t frame_samples)
    : info_(info), uses_(frame_samples) {}

void SongSurvey::StartLoop(std::uint64_t loop) {
  // Every record so far is before the loop: the intro as logged.
  first_pass_ = HeardSong{.loops = true, .loop = loop, .log_end = 0, .end = 0, .pass_starts = {loop}};
  looped_.emplace(as_logged_.Looping(loop));
  for (int voice = 0; voice < kVoices; ++voice) {
    HeardVoice<Accounts>& heard = heard_.emplace_back(*first_pass_, *looped_, voice);
    heard.StartPass(0);
    if (as_logged_.voices[voice].has_last) heard.PassedBefore(as_logged_.voices[voice].last);
  }
}

void SongSurvey::Take(int voice, const VoiceRecord& record) {
  ++records_[voice];
  if (voice < kPsg1) uses_.Take(voice, record);
  if (voice == kNoise) noise_keys_.Take(record);
  if (!looped_ && info_.loop_sample) StartLoop(*info_.loop_sample);
  // A record past the loop's start: the log loops, and the song as logged is not played.
  if (looped_ && !as_logged_dropped_ && record.sample > first_pass_->loop) {
    as_logged_ = Accounts(std::nullopt);
    as_logged_dropped_ = true;
  }
  if (!as_logged_dropped_) as_logged_.Take(voice, record);
  if (looped_) heard_[voice].Take(record);
}

void SongSurvey::Finish(std::uint64_t end_sample) {
  uses_.Finish(end_sample);
  if (!looped_ && info_.loop_sample) StartLoop(*info_.loop_sample);
  as_logged_.Finish(end_sample);
  if (!looped_) return;
  for (HeardVoice<Accounts>& voice : heard_) voice.FinishPass();
  looped_->Finish(end_sample);
}

std::vector<PatchUse> SongSurvey::Uses(std::size_t patches) const { return uses_.Uses(patches); }

void SongSurvey::Accounts::Count(Voice& voice, std::uint64_t until) {
  const VoiceRecord& last = voice.last;
  if (!voice.has_last || !last.sounding || until <= last.sample) return;
  const std::uint64_t key = Key(PartOf(last.sample), last.patch, last.cents);
  if (key != voice.run_key) EndRun(voice);
  voice.run_key = key;
  voice.run += until - last.sample;
}

void SongSurvey::Accounts::EndRun(Voice& voice) {
  if (voice.run != 0) voice.time[voice.run_key] += voice.run;
  voice.run = 0;
}

void SongSurvey::Accounts::Take(int index, const VoiceRecord& record) {
  Voice& voice = voices[index];
  Count(voice, record.sample);
  const bool was_sounding = voice.has_last && voice.last.sounding;
  if (record.sounding && (record.strike || !was_sounding)) voice.onsets[PartOf(record.sample)].push_back(record.sample);
  voice.last = record;
  voice.has_last = true;
}

void SongSurvey::Accounts::Finish(std::uint64_t end_sample) {
  for (Voice& voice : voices) {
    Count(voice, end_sample);
    EndRun(voice);
  }
}

PitchTimes SongSurvey::TimeAtPitches(int voice, const HeardSong& song, const std::vector<PatchChoice>& choices) const {
  const bool looped = song.loops && looped_;
  const Accounts::Voice& accounts = (looped ? *looped_ : as_logged_).voices[voice];
  const std::uint64_t passes = song.pass_starts.size();
  std::unordered_map<std::uint32_t, std::uint64_t> by_pitch;
  std::vector<std::uint32_t> order;
  for (const auto& [key, samples] : accounts.time) {
    const auto patch = static_cast<std::uint32_t>(key >> 32 & 0x7FFFFFFF);
    if (voice < kPsg1 && patch < choices.size() && choices[patch].drum) continue;
    const std::uint64_t heard = (key >> 63) != 0 ? samples * passes : samples;
    if (heard == 0) continue;
    const auto bits = static_cast<std::uint32_t>(key);
    auto [at, is_new] = by_pitch.try_emplace(bits, 0);
    if (is_new) order.push_back(bits);
    at->second += heard;
  }
  PitchTimes times;
  for (const std::uint32_t bits : order) times.emplace_back(std::bit_cast<float>(bits), by_pitch[bits]);
  return times;
}

std::vector<std::uint64_t> SongSurvey::TakeOnsets(const HeardSong& song, const HeardDac& dac) {
  // Each voice's onsets come in order, and so do the DAC's: runs to merge, not a heap to sort.
  std::vector<std::vector<std::uint64_t>> runs;
  const bool looped = song.loops && looped_;
  for (Accounts::Voice& voice : (looped ? *looped_ : as_logged_).voices) {
    std::vector<std::uint64_t>& run = runs.emplace_back(std::move(voice.onsets[0]));
    for (const std::uint64_t start : song.pass_starts)
      for (const std::uint64_t at : voice.onsets[1]) run.push_back(at + (start - song.loop));
    voice.onsets[1] = {};
  }
  std::vector<std::uint64_t>& played = runs.emplace_back();
  played.reserve(dac.size());
  dac.ForEach([&played](const DacSample& sample, const DacNote&) { played.push_back(sample.start); });
  for (std::vector<std::uint64_t>& run : runs)
    if (!std::is_sorted(run.begin(), run.end())) std::sort(run.begin(), run.end());
  // Pairs merged, then pairs of those, until one run is left.
  while (runs.size() > 1) {
    std::vector<std::vector<std::uint64_t>> merged;
    for (std::size_t i = 0; i + 1 < runs.size(); i += 2) {
      std::vector<std::uint64_t>& both = merged.emplace_back(runs[i].size() + runs[i + 1].size());
      std::merge(runs[i].begin(), runs[i].end(), runs[i + 1].begin(), runs[i + 1].end(), both.begin());
      runs[i] = {};
      runs[i + 1] = {};
    }
    if (runs.size() % 2 != 0) merged.push_back(std::move(runs.back()));
    runs = std::move(merged);
  }
  return std::move(runs.front());
}

}  // namespace korvane::faithful
