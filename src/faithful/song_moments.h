// What the tempo analysis reads of a song: its note onsets in log order, gathered into moments
// (notes that start together), kept 16 bytes each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace korvane::faithful {

// Onsets closer than this (frames) are one moment of the song, as a chord is; its weight is
// how many notes start there, so that a downbeat's chord counts for more than a passing note.
inline constexpr double kSameMoment = 0.3;

struct Moment {
  double frame;          // from the log's start
  double weight;         // notes starting together
  std::uint64_t sample;  // of its first note, as `frame` is
};

// A moment as kept: the sample of its first note in the high 40 bits of a word, its weight in
// the low 24 (saturating), and its frame, which every step of the analysis reads.
struct StoredMoment {
  double frame;
  std::uint64_t word;
};

// A song's moments in frame order, 16 bytes each.
class Moments {
 public:
  // Frames of `frame_samples` samples.
  explicit Moments(double frame_samples) : frame_samples_(frame_samples) {}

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
  std::vector<StoredMoment> kept_;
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

  // Reads the moments by value, as a range-for does.
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Moment;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Moment;
    const_iterator(const Moments* all, std::size_t i) : all_(all), i_(i) {}
    Moment operator*() const { return (*all_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return i_ == other.i_; }

   private:
    const Moments* all_;
    std::size_t i_;
  };
  const_iterator begin() const { return {all_, first_}; }
  const_iterator end() const { return {all_, last_}; }

 private:
  const Moments* all_;
  std::size_t first_, last_;
};

}  // namespace korvane::faithful
