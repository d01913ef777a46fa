/*
 * Merges the note onsets of the voices and the DAC into one sequence by time, and gathers onsets
 * into weighted moments that can be searched by frame. TimelineOnsets holds one pending onset a
 * source; Next hands out the earliest and refills that source. Moments::Add expects samples in
 * time order, and the searches rely on the ascending frames it stores. A MomentRange is a pair of
 * indexes into them, narrowed by further searches.
 */
#include "faithful/song_moments.h"

#include <algorithm>
#include <utility>

namespace korvane::faithful {

TimelineOnsets::TimelineOnsets(const VoiceTimeline& timeline) : dac_(timeline.dac) {
  // The readers point at the timeline's stores, so the timeline must outlive this object.
  for (const RecordStore& voice : timeline.voices) voices_.emplace_back(voice);
  for (std::size_t source = 0; source < sources_.size(); ++source) Advance(source);
}

void TimelineOnsets::Advance(std::size_t source) {
  Source& from = sources_[source];
  from.has = false;
  if (source == kVoices) {
    if (from.next < dac_.size()) {
      from.at = dac_[from.next++].start;
      from.has = true;
    }
    return;
  }
  const RecordStore::Reader& records = voices_[source];
  while (from.next < records.size()) {
    const VoiceRecord r = records[from.next++];
    // Sounding after silence is an onset, and so is a strike while sounding; a mere change of
    // pitch or level is not.
    const bool onset = r.sounding && (r.strike || !from.sounding);
    // Set before returning, since the next call compares its first record with this one.
    from.sounding = r.sounding;
    if (onset) {
      from.at = r.sample;
      from.has = true;
      return;
    }
  }
}

bool TimelineOnsets::Next(std::uint64_t& sample) {
  std::size_t least = sources_.size();
  // The strict comparison lets the lower source go first on a tie; the other onset follows on the
  // next call.
  for (std::size_t source = 0; source < sources_.size(); ++source)
    if (sources_[source].has && (least == sources_.size() || sources_[source].at < sources_[least].at)) least = source;
  if (least == sources_.size()) return false;
  sample = sources_[least].at;
  Advance(least);
  return true;
}

Moments::Moments(std::shared_ptr<RecordSpill> spill, double frame_samples)
    : kept_(std::move(spill)), frame_samples_(frame_samples) {}

void Moments::Add(std::uint64_t sample) {
  weight_ += 1;
  const double frame = FrameOf(sample);
  // Measured from the moment's first onset, which stays put: of onsets at 0, 0.6 and 1.2 times
  // kSameMoment, the second joins the first and the third starts a new moment.
  if (!kept_.empty() && frame - kept_.back().frame < kSameMoment) {
    std::uint64_t& last = kept_.back().word;
    // The weight is in the word's low bits and stops at kMostWeight, or it would carry into the
    // sample above it.
    if ((last & kMostWeight) != kMostWeight) ++last;
    return;
  }
  // Checked before the push, while the size still tells whether this moment opens a chunk.
  if ((kept_.size() & (ChunkStore<StoredMoment>::kChunkRecords - 1)) == 0) chunk_frames_.push_back(frame);
  kept_.push_back({frame, sample << kWeightBits | 1});
}

template <typename Before>
std::size_t Moments::PartitionPoint(std::size_t first, std::size_t last, Before before) const {
  // Also keeps last - 1 from wrapping at 0.
  if (first >= last) return first;
  constexpr std::size_t kShift = ChunkStore<StoredMoment>::kChunkShift;
  // The chunks' first frames narrow the search to one chunk, so that a search of moments in
  // the file reads only that one.
  const auto firsts = chunk_frames_.begin();
  // Finds the first chunk whose first frame fails `before`, so the answer is in the chunk before
  // it or at that chunk's start. The search starts past the chunk of `first`, so `chunk` is at
  // least 1.
  const auto chunk = static_cast<std::size_t>(
      std::partition_point(firsts + static_cast<std::ptrdiff_t>((first >> kShift) + 1),
                           firsts + static_cast<std::ptrdiff_t>(((last - 1) >> kShift) + 1), before) -
      firsts);
  std::size_t from = std::max(first, (chunk - 1) << kShift);
  std::size_t to = std::min(last, chunk << kShift);
  while (from < to) {
    const std::size_t middle = from + (to - from) / 2;
    if (before(kept_[middle].frame)) {
      from = middle + 1;
    } else {
      to = middle;
    }
  }
  return from;
}

std::size_t Moments::LowerBound(double frame, std::size_t first, std::size_t last) const {
  return PartitionPoint(first, last, [frame](double f) { return f < frame; });
}

std::size_t Moments::UpperBound(double frame, std::size_t first, std::size_t last) const {
  return PartitionPoint(first, last, [frame](double f) { return f <= frame; });
}

MomentRange MomentRange::Between(double from, double to) const {
  // Searching for `to` from `begin` on makes the range empty, not negative, when `to` is below
  // `from`.
  const std::size_t begin = all_->LowerBound(from, first_, last_);
  return {*all_, begin, all_->LowerBound(to, begin, last_)};
}

MomentRange MomentRange::Within(double from, double to) const {
  const std::size_t begin = all_->LowerBound(from, first_, last_);
  // Includes a moment exactly at `to`: with frames 3, 5 and 8, Within(3, 8) holds all three,
  // Between(3, 8) the first two.
  return {*all_, begin, all_->UpperBound(to, begin, last_)};
}

void MomentRange::CopyTo(std::vector<Moment>& out) const {
  out.clear();
  out.reserve(size());
  for (const Moment m : *this) out.push_back(m);
}

}  // namespace korvane::faithful
