// What the tempo analysis reads of a song: its note onsets in log order, gathered into moments
// (notes that start together), kept 16 bytes each and past the records' bound in their file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "faithful/record_store.h"
#include "faithful/voice_timeline.h"

namespace korvane::faithful {

// Onsets closer than this (frames) are one moment of the song, as a chord is; its weight is
// how many notes start there, so that a downbeat's chord counts for more than a passing note.
inline constexpr double kSameMoment = 0.3;

struct Moment {
  double frame;          // from the log's start
  double weight;         // notes starting together
  std::uint64_t sample;  // of its first note, as `frame` is
};

// The onsets of a timeline one at a time, in order: every FM key-on and noise strike, every
// voice's start from silence, every DAC sample's start. Each voice's come in order: they are
// merged, not gathered and sorted.
class TimelineOnsets {
 public:
  explicit TimelineOnsets(const VoiceTimeline& timeline);
  // The next onset's sample into `sample`; false after the last.
  bool Next(std::uint64_t& sample);

 private:
  struct Source {
    std::size_t next = 0;   // the first record (or DAC sample) not yet read
    bool sounding = false;  // at the last record read
    bool has = false;       // `at` is an onset not yet taken
    std::uint64_t at = 0;
  };
  void Advance(std::size_t source);

  // Each read on this reader's thread, whoever else reads them.
  std::vector<RecordStore::Reader> voices_;
  std::span<const DacSample> dac_;
  std::array<Source, kVoices + 1> sources_{};  // the voices, then the DAC
};

// A moment as kept: the sample of its first note in the high 40 bits of a word, its weight in
// the low 24 (saturating), and its frame, which every step of the analysis reads.
struct StoredMoment {
  double frame;
  std::uint64_t word;
};

// A song's moments in frame order, 16 bytes each; past the records' bound they go to the
// records' file.
class Moments {
 public:
  // Frames of `frame_samples` samples; `spill` as the timeline's (none: all in memory).
  Moments(std::shared_ptr<RecordSpill> spill, double frame_samples);

  // Adds an onset at `sample`, which is at or after the last one added and below 2^40.
  void Add(std::uint64_t sample);

  std::size_t size() const { return kept_.size(); }
  double weight() const { return weight_; }  // of every moment
  double FrameOf(std::uint64_t sample) const { return static_cast<double>(sample) / frame_samples_; }
  Moment operator[](std::size_t i) const {
    const StoredMoment m = kept_[i];
    return {m.frame, static_cast<double>(m.word & kMostWeight), m.word >> kWeightBits};
  }

  // The first of moments [first, last) at or after `frame` (UpperBound: past it), or `last`.
  std::size_t LowerBound(double frame, std::size_t first, std::size_t last) const;
  std::size_t UpperBound(double frame, std::size_t first, std::size_t last) const;

 private:
  static constexpr int kWeightBits = 24;
  static constexpr std::uint64_t kMostWeight = (std::uint64_t{1} << kWeightBits) - 1;
  template <typename Before>
  std::size_t PartitionPoint(std::size_t first, std::size_t last, Before before) const;

  ChunkStore<StoredMoment> kept_;
  std::vector<double> chunk_frames_;  // each chunk's first moment's: a search reads one chunk
  double frame_samples_;
  double weight_ = 0;
};

// Moments [first, last) of a song: what each step of the analysis reads.
class MomentRange {
 public:
  MomentRange(const Moments& all, std::size_t first, std::size_t last) : all_(&all), first_(first), last_(last) {}
  explicit MomentRange(const Moments& all) : MomentRange(all, 0, all.size()) {}

  std::size_t size() const { return last_ - first_; }
  bool empty() const { return first_ == last_; }
  Moment operator[](std::size_t i) const { return (*all_)[first_ + i]; }
  Moment front() const { return (*all_)[first_]; }
  Moment back() const { return (*all_)[last_ - 1]; }

  // Those from the first at or after `from` to the first at or after `to`.
  MomentRange Between(double from, double to) const;
  // Those from `from` to `to`, both included.
  MomentRange Within(double from, double to) const;
  // Them all, into `out` (replacing what it held): searches that read them many times over.
  void CopyTo(std::vector<Moment>& out) const;

  using const_iterator = IndexIterator<Moments, Moment>;
  const_iterator begin() const { return {all_, first_}; }
  const_iterator end() const { return {all_, last_}; }

 private:
  const Moments* all_;
  std::size_t first_, last_;
};

}  // namespace korvane::faithful
