/*
 * Merges the samples of several DacSource objects, the log's own at index 0 and each stream's
 * appended at its first play. Idle sources lag behind position_, so events reach a source through
 * At(), which catches it up, and then Heard() notes whether waits matter to it. Finish() must run
 * before the samples and bytes are taken.
 */
#include "faithful/dac_sampler.h"

#include <algorithm>

namespace korvane::faithful {

// Runs before Wait() moves position_ on. Heard() can only set busy_, so it is cleared here and
// rebuilt from the sources still busy.
void DacSampler::HeedWait(std::uint64_t samples) {
  busy_ = false;
  for (DacSource& source : sources_) {
    if (!source.busy()) continue;
    source.Wait(samples);
    Heard(source);
  }
}

void DacSampler::Enable(bool on) {
  enabled_ = on;
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    At(i).Enable(on);
    Heard(sources_[i]);
  }
}

void DacSampler::SampleStart(std::uint64_t offset, std::uint32_t rate) {
  DacSource& own = Own();
  own.SampleStart(offset, rate);
  Heard(own);
}

void DacSampler::Stream(const DacStreamEvent& event) {
  if (event.stream == vgm::kAllStreams) {
    for (std::size_t i = 1; i < sources_.size(); ++i) {
      At(i).Stream(nullptr, event.until, event.bank);
      Heard(sources_[i]);
    }
    return;
  }
  std::uint16_t& index = source_of_[event.stream];
  if (index == kNoSource) {
    if (event.play == nullptr) return;  // a stream never heard holds nothing
    index = static_cast<std::uint16_t>(sources_.size());
    sources_.emplace_back();
    // A new source begins at position 0 with the DAC off, so it takes over both the time and the
    // switch.
    sources_.back().Wait(position_);
    sources_.back().Enable(enabled_);
  }
  DacSource& source = At(index);
  if (event.start && event.play != nullptr) source.SampleStart(event.play->start, event.play->rate);
  source.Stream(event.play, event.until, event.bank);
  Heard(source);
}

bool DacSampler::Finish() {
  if (finished_) return false;
  finished_ = true;
  // The log's own bytes first, then the streams' by number: the order at a tie.
  std::vector<std::size_t> order{0};
  for (const std::uint16_t index : source_of_)
    if (index != kNoSource) order.push_back(index);
  for (const std::size_t index : order) {
    DacSource& source = At(index);
    source.Finish();
    std::vector<DacSample> samples = source.TakeSamples();
    std::vector<std::uint8_t> bytes = source.TakeBytes();
    // What the sources keep together stays within the bytes kept for the DAC: past it, a
    // sample is measured but not kept, as within one.
    const std::size_t room = std::min(bytes.size(), kMaxKeptDacBytes - bytes_.size());
    for (DacSample& sample : samples) {
      // With room 10, a sample of 5 bytes at 8 keeps 2, and one at 12 keeps none.
      const std::uint64_t end = std::min<std::uint64_t>(sample.kept_at + sample.kept, room);
      sample.kept = sample.kept_at < end ? static_cast<std::uint32_t>(end - sample.kept_at) : 0;
      // Shifted before the insert below, while bytes_.size() is still where this source's bytes
      // will begin.
      sample.kept_at += bytes_.size();
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(room));
    samples_.insert(samples_.end(), samples.begin(), samples.end());
  }
  if (order.size() > 1) {
    std::stable_sort(samples_.begin(), samples_.end(),
                     [](const DacSample& a, const DacSample& b) { return a.start < b.start; });
  }
  return true;
}

}  // namespace korvane::faithful
