/*
 * Gathers onsets into a frame-ordered list of moments and answers range queries on it by binary
 * search. Adding must go in sample order, because the searches rely on the frames being sorted. A
 * range holds only a pointer and two indices, so narrowing one copies no moments.
 */
#include "faithful/song_moments.h"

#include <algorithm>
#include <utility>

namespace korvane::faithful {

void Moments::Add(std::uint64_t sample) {
  weight_ += 1;
  const double frame = FrameOf(sample);
  // Measured from the moment's first onset, not its latest, so close notes cannot chain: of frames
  // 10.0, 10.2 and 10.4, the second joins and the third starts a new moment.
  if (!kept_.empty() && frame - kept_.back().frame < kSameMoment) {
    std::uint64_t& last = kept_.back().word;
    if ((last & kMostWeight) != kMostWeight) ++last;
    return;
  }
  kept_.push_back({frame, sample << kWeightBits | 1});
}

std::size_t Moments::LowerBound(double frame, std::size_t first, std::size_t last) const {
  if (first >= last) return first;
  const auto begin = kept_.begin();
  return static_cast<std::size_t>(std::partition_point(begin + static_cast<std::ptrdiff_t>(first), begin + static_cast<std::ptrdiff_t>(last),
                                                       [frame](const StoredMoment& m) { return m.frame < frame; }) -
                                  begin);
}

std::size_t Moments::UpperBound(double frame, std::size_t first, std::size_t last) const {
  if (first >= last) return first;
  const auto begin = kept_.begin();
  return static_cast<std::size_t>(std::partition_point(begin + static_cast<std::ptrdiff_t>(first), begin + static_cast<std::ptrdiff_t>(last),
                                                       [frame](const StoredMoment& m) { return m.frame <= frame; }) -
                                  begin);
}

MomentRange MomentRange::Between(double from, double to) const {
  const std::size_t begin = all_->LowerBound(from, first_, last_);
  // Searching from `begin` makes the result empty, never inverted, when `to` lies before `from`.
  return {*all_, begin, all_->LowerBound(to, begin, last_)};
}

MomentRange MomentRange::Within(double from, double to) const {
  const std::size_t begin = all_->LowerBound(from, first_, last_);
  return {*all_, begin, all_->UpperBound(to, begin, last_)};
}

void MomentRange::CopyTo(std::vector<Moment>& out) const {
  out.clear();
  out.reserve(size());
  for (const Moment m : *this) out.push_back(m);
}

}  // namespace korvane::faithful
