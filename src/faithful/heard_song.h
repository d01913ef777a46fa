// The log as the file plays it: as logged, or its loop written N times over, or the intro alone.
#pragma once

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
// pass of the log is decoded again, its records handed over in order, then Finish.
class HeardVoice {
 public:
  HeardVoice(const HeardSong& song, RecordSink& sink, int voice) : song_(song), sink_(sink), voice_(voice) {}
  // Starts over the logged records, for the pass of the loop numbered `pass` (0 the first,
  // which also plays the intro).
  void StartPass(std::size_t pass);
  void Take(const VoiceRecord& record);
  // `record` was taken as the intro's before the loop's start was known.
  void PassedBefore(const VoiceRecord& record) { at_loop_ = record; }
  // The logged records of the pass are all taken.
  void FinishPass();

 private:
  void StateAtLoop();

  const HeardSong& song_;
  RecordSink& sink_;
  int voice_;
  std::size_t pass_ = 0;
  VoiceRecord at_loop_{};   // the state standing at the loop's start: silence before any record
  bool loop_stated_ = false;
};

// The DAC's samples as the song plays them, each with its note.
struct HeardDac {
  std::vector<DacSample> samples;
  std::vector<DacNote> notes;
};
HeardDac PlayDac(const HeardSong& song, const std::vector<DacSample>& samples, std::vector<DacNote> notes);

}  // namespace korvane::faithful
