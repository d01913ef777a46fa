// The samples of one source of DAC bytes (the log's own writes, or one stream): where each starts and ends, its place and rate, its measures and first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "faithful/voice_timeline.h"
#include "logs/dac_streams.h"

namespace korvane::faithful {

// Hears one source's DAC bytes one by one (DAC writes of the log's own) or as a DAC stream's
// events, and makes of them the samples a faithful conversion plays: a sample starts where the
// log names a place in its PCM data or at loud bytes after a pause, and ends at its last loud
// byte. A stream's bytes from each place are read and measured once; a play started from there
// at any rate, for any length, is taken from those measures where it is one sample that no pause
// could cut (a drum's play, most often). Any other play is worked out byte by byte once for each
// distinct play (place, step, direction, rate, bytes played) and taken again for each later one;
// a play that other DAC events interrupt is worked out byte by byte in the log's own waits.
// Every way, the samples are those the bytes make.
class DacSource {
 public:
  // Time passes: `samples` more.
  [[gnu::always_inline]] void Wait(std::uint64_t samples) {
    if (streaming_) [[unlikely]] return HeedWait(samples);
    Advance(samples);
  }
  // Whether a wait does more than move the position on: a sample's end or a stream's bytes hang on it.
  bool busy() const { return loud_ | streaming_; }
  std::uint64_t position() const { return position_; }

  // A byte written to the DAC's data register; the chip ignores it while the DAC is off.
  void Byte(std::uint8_t data) {
    if (streaming_) [[unlikely]] CatchUp();
    Play(data);
  }
  // The DAC turned on or off (register 2B).
  void Enable(bool on);
  // Channel 6's outputs written. The classic rule: where the log does not say where its
  // samples start, such a write while the DAC is on starts one.
  void OutputsWritten() {
    if (enabled_ && !placed_) restart_ = true;
  }
  // The log names the place in its PCM data the DAC's next bytes come from (a seek, a stream's
  // start), and the rate it plays them at (Hz; 0: the log's waits pace them): a sample starts
  // there, and that place tells it apart from the others.
  void SampleStart(std::uint64_t offset, std::uint32_t rate);
  // What the source's stream plays from now on, until sample `until`, from `bank` (as a
  // DacStreamEvent tells it; a start is told by SampleStart first).
  void Stream(const DacPlay* play, std::uint64_t until, std::span<const std::uint8_t> bank);

  // Ends the log at the position reached; true the first time, when the samples are whole.
  bool Finish();
  // The samples, each with its first bytes kept in bytes(); empties the sampler.
  std::vector<DacSample> TakeSamples() { return std::move(samples_); }
  std::vector<std::uint8_t> TakeBytes() { return std::move(bytes_); }

 private:
  // A play of a stream from its start, as the bytes made it with a wait between each two,
  // against which a play alike is taken again: its samples (their starts from the play's first
  // byte, their ends to be found in the log's waits) and the sampler's state after it.
  struct Recalled {
    std::vector<DacSample> samples;          // kept_at into bytes
    std::vector<std::uint64_t> last_loud;    // each one's last loud byte, from the first; kNever: none
    std::vector<std::uint64_t> after_loud;   // the byte after it; kNever: none among the play's
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> quiet;
    std::uint64_t bank_at = 0;
    bool keeping = false;
    int side = 0;
    bool exact = true;  // false: a pause it found or missed hangs on where the log waits
  };
  struct PlayKey {
    std::uint64_t start, length, rate, plays;
    std::uint8_t step;
    bool reverse, loop;
    bool operator==(const PlayKey&) const = default;
  };
  struct PlayHash {
    std::size_t operator()(const PlayKey& key) const;
  };

  // What AddByte makes of a play's first k bytes, for each k.
  struct Prefix {
    std::uint64_t energy = 0;
    std::uint32_t crossings = 0;
    std::uint32_t last_loud = 0;      // the last loud byte's place, counted from 1; 0: none
    std::uint32_t longest_gap = 0;    // most bytes from a loud byte, or the start, to the next loud one
    std::uint32_t longest_quiet = 0;  // the longest run of quiet bytes
    std::uint32_t quiet_run = 0;      // the quiet bytes at the end
    std::uint8_t peak = 0;
    std::int8_t side = 0;             // of the midpoint the last loud byte is on
  };
  // A play's bytes from a place, read once, and their prefixes: every kMarkEvery-th kept, the
  // rest made again from the nearest before, which costs a few bytes' steps and saves most of
  // the room.
  struct Measured {
    static constexpr std::uint64_t kMarkEvery = 64;
    std::vector<std::uint8_t> bytes;
    std::vector<Prefix> marks;  // of the first k * kMarkEvery bytes, for each k
    void Extend(std::span<const std::uint8_t> bank, std::uint64_t start, std::uint8_t step, std::uint64_t count);
    // Of the first `count` bytes, at most bytes.size().
    Prefix PrefixOf(std::uint64_t count) const;
    static void Step(Prefix& prefix, std::uint32_t k, std::uint8_t data);
  };
  struct PlaceHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint8_t>& place) const {
      return std::hash<std::uint64_t>{}(place.first * 257 + place.second);
    }
  };

  [[gnu::noinline]] void HeedWait(std::uint64_t samples);
  // The loud byte played last, if it was, stops playing `samples` on.
  void Advance(std::uint64_t samples) {
    if (loud_) [[unlikely]] {
      samples_.back().end = position_ + samples;
      loud_ = false;
    }
    position_ += samples;
  }
  [[gnu::flatten]] void Play(std::uint8_t data);
  [[gnu::noinline]] void StartSample();
  void Settle();
  [[gnu::always_inline]] inline void AddByte(DacSample& sample, std::uint8_t data);
  [[gnu::noinline, gnu::flatten]] void AddQuiet(DacSample& sample);

  void CatchUp();
  void WorkOut(std::uint64_t plays);
  bool Fresh() const;
  const Recalled* Recall(std::uint64_t plays);
  bool TakeAgain(const Recalled& recalled);
  bool TakeMeasured(std::uint64_t plays);

  std::uint64_t position_ = 0;  // samples
  bool enabled_ = false;
  bool open_ = false;       // the last sample may go on
  bool loud_ = false;       // loud data since the last wait
  bool restart_ = false;    // the next byte starts a sample
  bool placed_ = false;     // the log names where its samples start
  bool keeping_ = false;    // the open sample's bytes are still being kept
  bool settles_ = true;     // a play worked out apart settles nothing: that is the log's to do
  int side_ = 0;            // of the midpoint the last loud byte was on: -1, 0 (none yet), 1
  std::uint64_t origin_ = 0;   // the place the log named last
  std::uint32_t rate_ = 0;     // and the rate it named with it
  std::uint64_t bank_at_ = 0;  // the place of the next byte, counted on from there
  std::vector<std::uint8_t> quiet_;  // the quiet bytes since the open sample's last loud one
  std::unordered_map<std::uint64_t, std::uint32_t> longest_;  // bytes of the longest play of each place
  std::vector<DacSample> samples_;
  std::vector<std::uint8_t> bytes_;  // the samples' kept bytes, one after another
  bool finished_ = false;

  // The stream's play not yet worked out: from `from_`, in the log's waits since, that end at
  // `waits_`.
  bool streaming_ = false;
  DacPlay play_;
  std::uint64_t until_ = 0;  // the sample it plays nothing from
  std::span<const std::uint8_t> bank_;
  std::uint64_t from_ = 0;
  std::vector<std::uint64_t> waits_;
  std::unordered_map<PlayKey, Recalled, PlayHash> recalled_;
  std::unordered_map<std::pair<std::uint64_t, std::uint8_t>, Measured, PlaceHash> measured_;  // by place and step
  std::size_t recalled_bytes_ = 0;
};

}  // namespace korvane::faithful
