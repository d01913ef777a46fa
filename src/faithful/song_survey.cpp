/*
 * Tallies each voice's sounding time and onsets while the log's records stream in, then replays
 * them for the song as heard. Records go to plain accounts and, once a loop start is known, also
 * through one HeardVoice per voice built over a second set of accounts split into intro and loop.
 * Finish must come before the results are read, since open time runs reach the tables only there.
 * Loop passes are never stored: time is multiplied by their number, and onsets are shifted pass by
 * pass during a merge.
 */
#include "faithful/song_survey.h"

#include <algorithm>
#include <bit>

namespace korvane::faithful {

namespace {

std::uint64_t Key(int part, std::uint32_t patch, float cents) {
  // The pitch's float bits fill bits 0-31, the patch bits 32-62 and the part bit 63; masking the
  // patch keeps it out of the part's bit.
  return std::uint64_t{std::bit_cast<std::uint32_t>(cents)} | std::uint64_t{patch & 0x7FFFFFFF} << 32 |
         std::uint64_t(part) << 63;
}

}  // namespace

SongSurvey::SongSurvey(const LogInfo& info, std::uint64_t frame_samples)
    : info_(info), uses_(frame_samples) {}

void SongSurvey::StartLoop(std::uint64_t loop) {
  // Every record so far is before the loop: the intro as logged.
  first_pass_ = HeardSong{.loops = true, .loop = loop, .log_end = 0, .end = 0, .pass_starts = {loop}};
  // The copy takes each voice's unfinished run and last record along, so time sounding across the
  // loop's start is still counted.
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
  // Must precede the as_logged_.Take below: the copy made here may not hold the current record,
  // which reaches the looped accounts through heard_ instead.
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
  // Reached when no record came after the loop start became known; the looped accounts are then
  // made from the intro alone.
  if (!looped_ && info_.loop_sample) StartLoop(*info_.loop_sample);
  as_logged_.Finish(end_sample);
  if (!looped_) return;
  for (HeardVoice<Accounts>& voice : heard_) voice.FinishPass();
  // Last, because closing the accounts moves their pending runs into the tables.
  looped_->Finish(end_sample);
}

std::vector<PatchUse> SongSurvey::Uses(std::size_t patches) const { return uses_.Uses(patches); }

void SongSurvey::Accounts::Count(Voice& voice, std::uint64_t until) {
  const VoiceRecord& last = voice.last;
  if (!voice.has_last || !last.sounding || until <= last.sample) return;
  // The time since the last record belongs to that record's state, and wholly to the part it began
  // in: a note held from the intro into the loop counts as intro until its voice's next record.
  const std::uint64_t key = Key(PartOf(last.sample), last.patch, last.cents);
  // The pending run is filed under its old key before the key is replaced. A voice at one pitch
  // from sample 1000, with records at 1500 and 1800, gathers a run of 800 and touches the table
  // once.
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
  // Count reads voice.last, so it has to run before the new record replaces it.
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

std::vector<std::uint64_t> SongSurvey::PassStarts(const HeardSong& song) const {
  if (song.loops || !as_logged_dropped_) return song.pass_starts;
  // The log named a loop its decoding then dropped: the looped accounts are the log as logged.
  return {first_pass_->loop};
}

PitchTimes SongSurvey::TimeAtPitches(int voice, const HeardSong& song, const std::vector<PatchChoice>& choices) const {
  const bool looped = (song.loops || as_logged_dropped_) && looped_;
  const Accounts::Voice& accounts = (looped ? *looped_ : as_logged_).voices[voice];
  const std::uint64_t passes = PassStarts(song).size();
  std::unordered_map<std::uint32_t, std::uint64_t> by_pitch;
  std::vector<std::uint32_t> order;
  for (const auto& [key, samples] : accounts.time) {
    const auto patch = static_cast<std::uint32_t>(key >> 32 & 0x7FFFFFFF);
    if (voice < kPsg1 && patch < choices.size() && choices[patch].drum) continue;
    // Loop time was gathered over one pass, so it is scaled: 200 intro samples and 500 loop
    // samples at one pitch, with three passes, give 200 + 1500 = 1700.
    const std::uint64_t heard = (key >> 63) != 0 ? samples * passes : samples;
    if (heard == 0) continue;
    const auto bits = static_cast<std::uint32_t>(key);
    // Patches and parts fall together here; only the pitch's bits tell entries apart.
    auto [at, is_new] = by_pitch.try_emplace(bits, 0);
    if (is_new) order.push_back(bits);
    at->second += heard;
  }
  PitchTimes times;
  for (const std::uint32_t bits : order) times.emplace_back(std::bit_cast<float>(bits), by_pitch[bits]);
  return times;
}

SongSurvey::HeardOnsets SongSurvey::TakeOnsets(const HeardSong& song, const std::vector<DacSample>& dac) {
  HeardOnsets onsets;
  // Only the address is kept, so `song` must outlive the returned onsets unless own_song_ replaces
  // it below.
  onsets.song_ = &song;
  const bool looped = (song.loops || as_logged_dropped_) && looped_;
  if (looped && !song.loops) {
    // The log named a loop its decoding then dropped: the looped accounts, played once, are the
    // log as logged.
    const std::uint64_t loop = first_pass_->loop;
    onsets.own_song_ = HeardSong{.loops = true, .loop = loop, .log_end = song.log_end, .end = song.end, .pass_starts = {loop}};
  }
  // Read after own_song_ is settled, so the DAC's starts are split at the same loop point as the
  // voices' onsets.
  const HeardSong& heard = onsets.Song();
  for (Accounts::Voice& voice : (looped ? *looped_ : as_logged_).voices)
    onsets.sources_.push_back({.intro = std::move(voice.onsets[0]), .loop = std::move(voice.onsets[1])});
  HeardOnsets::Source& played = onsets.sources_.emplace_back();
  for (const DacSample& sample : dac) (heard.loops && sample.start >= heard.loop ? played.loop : played.intro).push_back(sample.start);
  for (HeardOnsets::Source& source : onsets.sources_) {
    // Two streams at once may start their samples out of order.
    if (!std::is_sorted(source.intro.begin(), source.intro.end())) std::sort(source.intro.begin(), source.intro.end());
    if (!std::is_sorted(source.loop.begin(), source.loop.end())) std::sort(source.loop.begin(), source.loop.end());
  }
  return onsets;
}

bool SongSurvey::HeardOnsets::Peek(Source& source, std::uint64_t& sample) const {
  const HeardSong& song = Song();
  if (source.pass == 0) {
    if (source.next < source.intro.size()) {
      sample = source.intro[source.next];
      return true;
    }
    if (!song.loops) return false;
    source.pass = 1;  // on to the loop's first pass
    source.next = 0;
  }
  // A source read to the end of a pass goes on with the next: the loop again, shifted.
  while (source.pass <= song.pass_starts.size() && source.next >= source.loop.size() && !source.loop.empty()) {
    ++source.pass;
    source.next = 0;
  }
  if (source.pass > song.pass_starts.size() || source.next >= source.loop.size()) return false;
  // With the loop at 1000 and passes starting at 1000 and 5000, an onset logged at 1200 is heard
  // at 1200, then at 5200.
  sample = source.loop[source.next] + (song.pass_starts[source.pass - 1] - song.loop);
  return true;
}

std::size_t SongSurvey::HeardOnsets::Fill(std::span<std::uint64_t> run) {
  if (!started_) {
    started_ = true;
    // Each head is read once up front; afterwards only the source just consumed needs a new one.
    for (Source& source : sources_) source.has = Peek(source, source.head);
  }
  std::size_t filled = 0;
  while (filled < run.size()) {
    Source* least = nullptr;
    // Merges the sorted sources by taking the smallest head. Equal onsets are all delivered, the
    // earlier source's first, so a chord yields one entry per note. Progress lives in the sources,
    // so the next call resumes where this one filled its run.
    for (Source& source : sources_)
      if (source.has && (least == nullptr || source.head < least->head)) least = &source;
    if (least == nullptr) break;
    run[filled++] = least->head;
    ++least->next;
    least->has = Peek(*least, least->head);
  }
  return filled;
}

}  // namespace korvane::faithful
