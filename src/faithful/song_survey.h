// What a first pass over a song gathers before any track is written: how each FM patch is
// played, each voice's time at each pitch (its tuning), and the notes' onsets (the tempo map).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "faithful/gm_programs.h"
#include "faithful/heard_song.h"
#include "faithful/voice_timeline.h"
#include "logs/log_info.h"

namespace korvane::faithful {

// A voice's sounding time at each pitch, as its tuning reads it: (cents, samples), one entry a
// pitch (told apart by its bits).
using PitchTimes = std::vector<std::pair<float, std::uint64_t>>;

// Takes the records of a log as logged, in a pass over it, then Finish. Whether the log loops
// is known only at its end, so the song is followed both ways once the log names a loop start:
// as logged, and as the first pass of its loop (whose later passes are the same).
class SongSurvey : public RecordSink {
 public:
  // `info` is the log's, as its decoding completes it: a VGM log's loop start is known once the
  // decoding reaches it, before any record at or after it is final.
  SongSurvey(const LogInfo& info, std::uint64_t frame_samples);
  void Take(int voice, const VoiceRecord& record) override;
  // The log ended at `end_sample`.
  void Finish(std::uint64_t end_sample);

  // One per patch of the log's `patches`.
  std::vector<PatchUse> Uses(std::size_t patches) const;
  // The keys the PSG noise's drums play.
  const NoiseKeys& noise_keys() const { return noise_keys_; }
  // Records voice `voice` logged.
  std::uint64_t Records(int voice) const { return records_[voice]; }
  // Voice `voice`'s time at each pitch over `song` as played, an FM voice's without its
  // drum patches' notes (`choices`).
  PitchTimes TimeAtPitches(int voice, const HeardSong& song, const std::vector<PatchChoice>& choices) const;
  // The onsets of `song` as played, one at a time in order, never listed (a loop written 100
  // times over is not held 100 times): every FM key-on and noise strike, every voice's start
  // from silence, every DAC sample's start (of the log's `dac`). Valid while the survey is.
  class HeardOnsets {
   public:
    // The next onsets into the start of `run`: how many, 0 after the last.
    std::size_t Fill(std::span<std::uint64_t> run);

   private:
    friend class SongSurvey;
    // The onsets of one voice (or the DAC) as logged, before the loop's start and from it on,
    // each in order, and how far they are read.
    struct Source {
      std::vector<std::uint64_t> intro, loop;
      std::size_t pass = 0;  // 0: the intro; k: the loop's pass k - 1
      std::size_t next = 0;
      std::uint64_t head = 0;  // the next onset, where `has` says there is one
      bool has = false;
    };
    // The source's next onset, moving it on to its next pass where it has read one to its end;
    // false once it has none.
    bool Peek(Source& source, std::uint64_t& sample) const;

    // The song as the onsets are heard: `song_`, or one of the survey's own making.
    const HeardSong& Song() const { return own_song_ ? *own_song_ : *song_; }
    const HeardSong* song_ = nullptr;
    bool started_ = false;  // each source's head looked at
    std::optional<HeardSong> own_song_;
    std::vector<Source> sources_;
  };
  // Once: the onsets are moved into it.
  HeardOnsets TakeOnsets(const HeardSong& song, const std::vector<DacSample>& dac);

 private:
  // What one way of hearing the log gathers of each voice, the intro's apart from the loop's.
  class Accounts final : public RecordSink {
   public:
    explicit Accounts(std::optional<std::uint64_t> loop) : loop_(loop) {}
    // These accounts of a song's start, taken on as the intro of a song looping from `loop`.
    Accounts Looping(std::uint64_t loop) const {
      Accounts looping = *this;
      looping.loop_ = loop;
      return looping;
    }
    void Take(int voice, const VoiceRecord& record) override;
    void Finish(std::uint64_t end_sample);

    struct Voice {
      // Samples at (part, patch, pitch bits): part 0 the intro, 1 the loop.
      std::unordered_map<std::uint64_t, std::uint64_t> time;
      std::array<std::vector<std::uint64_t>, 2> onsets;
      VoiceRecord last{};
      bool has_last = false;
      // The samples at one key since it was last added to `time`: most records keep their
      // pitch, so the table is looked up where it changes.
      std::uint64_t run_key = 0;
      std::uint64_t run = 0;
    };
    std::array<Voice, kVoices> voices;

   private:
    int PartOf(std::uint64_t sample) const { return loop_ && sample >= *loop_ ? 1 : 0; }
    void Count(Voice& voice, std::uint64_t until);
    static void EndRun(Voice& voice);

    std::optional<std::uint64_t> loop_;
  };

  void StartLoop(std::uint64_t loop);
  // Where the passes of `song`'s loop start as the accounts hold them.
  std::vector<std::uint64_t> PassStarts(const HeardSong& song) const;

  const LogInfo& info_;
  std::array<std::uint64_t, kVoices> records_{};
  PatchUseCounter uses_;
  NoiseKeys noise_keys_;
  Accounts as_logged_{std::nullopt};
  bool as_logged_dropped_ = false;       // a record past the loop's start came
  std::optional<HeardSong> first_pass_;  // where the log names a loop start
  std::optional<Accounts> looped_;
  std::vector<HeardVoice<Accounts>> heard_;
};

}  // namespace korvane::faithful
