// The log as the file plays it: as logged, or its loop written N times over, or the intro alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "faithful/drum_notes.h"
#include "faithful/voice_timeline.h"

namespace korvane::faithful {

// Where the passes of a loop start and where the song as played ends. A log loops where it
// names a loop start before its end; then each pass starts with the state at the loop's start,
// every sounding voice struck again, and no note crosses a pass's start or end.
struct HeardSong {
  bool loops = false;
  std::uint64_t loop = 0;                  // the logged loop start, where it loops
  std::uint64_t log_end = 0;               // where the log ends
  std::uint64_t end = 0;                   // where the song as played ends
  std::vector<std::uint64_t> pass_starts;  // samples where each pass of the loop begins

  // The log ending at `log_end`, looping from `loop_sample` if it names one; `loops` passes of
  // the loop (0: the intro alone).
  static HeardSong Of(std::optional<std::uint64_t> loop_sample, std::uint64_t log_end, int loops);
};

// One voice's records as the song plays them, from its logged records given pass by pass: each
// pass of the log is decoded again, its records handed over in order, then FinishPass. `Sink`
// takes them as played: Take(voice, record).
template <typename Sink>
class HeardVoice {
 public:
  HeardVoice(const HeardSong& song, Sink& sink, int voice) : song_(song), sink_(sink), voice_(voice) {}
  // Starts over the logged records, for the pass of the loop numbered `pass` (0 the first,
  // which also plays the intro).
  void StartPass(std::size_t pass) {
    pass_ = pass;
    loop_stated_ = false;
    at_loop_ = VoiceRecord{};
  }
  void Take(const VoiceRecord& record) {
    if (!song_.loops) return sink_.Take(voice_, record);
    if (record.sample <= song_.loop) {
      if (pass_ == 0 && record.sample < song_.loop) sink_.Take(voice_, record);
      at_loop_ = record;
      return;
    }
    if (pass_ >= song_.pass_starts.size()) return;  // the intro alone
    StateAtLoop();
    VoiceRecord shifted = record;
    shifted.sample += song_.pass_starts[pass_] - song_.loop;
    sink_.Take(voice_, shifted);
  }
  // `record` was taken as the intro's before the loop's start was known.
  void PassedBefore(const VoiceRecord& record) { at_loop_ = record; }
  // The logged records of the pass are all taken.
  void FinishPass() {
    if (song_.loops && pass_ < song_.pass_starts.size()) StateAtLoop();
  }

 private:
  // What stands at the loop's start (silence if nothing was written yet), struck again.
  void StateAtLoop() {
    if (loop_stated_) return;
    loop_stated_ = true;
    VoiceRecord state = at_loop_;
    state.strike = state.sounding;
    state.sample = song_.pass_starts[pass_];
    sink_.Take(voice_, state);
  }

  const HeardSong& song_;
  Sink& sink_;
  int voice_;
  std::size_t pass_ = 0;
  VoiceRecord at_loop_{};   // the state standing at the loop's start: silence before any record
  bool loop_stated_ = false;
};

// The DAC's samples as the song plays them, each with its note: read in order, never listed.
class HeardDac {
 public:
  // The log's `samples`, whose notes are `notes` (one each).
  HeardDac(const HeardSong& song, const std::vector<DacSample>& samples, std::vector<DacNote> notes);
  // Plays as heard.
  std::size_t size() const { return plays_; }
  bool empty() const { return plays_ == 0; }
  // Calls play(sample, note) for each, in order: a pass's samples moved to it and cut at its end.
  template <typename Play>
  void ForEach(Play&& play) const;

 private:
  const HeardSong& song_;
  const std::vector<DacSample>& samples_;
  std::vector<DacNote> notes_;
  std::size_t plays_ = 0;
};

template <typename Play>
void HeardDac::ForEach(Play&& play) const {
  if (!song_.loops) {
    for (std::size_t i = 0; i < samples_.size(); ++i) play(samples_[i], notes_[i]);
    return;
  }
  const std::uint64_t length = song_.log_end - song_.loop;
  auto heard = [&](std::size_t i, std::uint64_t shift, std::uint64_t until) {
    DacSample sample = samples_[i];
    sample.start += shift;
    sample.end = std::min(sample.end + shift, until);
    play(sample, notes_[i]);
  };
  for (std::size_t i = 0; i < samples_.size(); ++i)
    if (samples_[i].start < song_.loop) heard(i, 0, song_.loop);
  for (const std::uint64_t start : song_.pass_starts)
    for (std::size_t i = 0; i < samples_.size(); ++i)
      if (samples_[i].start >= song_.loop) heard(i, start - song_.loop, start + length);
}

}  // namespace korvane::faithful
