// The DAC's samples as a log plays them, each source of its bytes heard apart: the log's own writes and each stream.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "faithful/dac_source.h"
#include "faithful/voice_timeline.h"
#include "logs/dac_streams.h"

namespace korvane::faithful {

// Hears the DAC's bytes, the log's own (DAC writes, seeks) and those of every DAC stream, and
// makes of each source's bytes its samples (DacSource), as if it played the DAC alone: a
// stream started while another plays is heard beside it, not in its place. The DAC's switch
// is every source's.
class DacSampler {
 public:
  // Time passes: `samples` more.
  [[gnu::always_inline]] void Wait(std::uint64_t samples) {
    if (busy_) [[unlikely]] {
      // The log's own bytes alone, as in most logs, at every wait after a loud byte.
      if (sources_.size() == 1) {
        DacSource& own = sources_.front();
        own.Wait(samples);
        busy_ = own.busy();
      } else {
        HeedWait(samples);
      }
    }
    position_ += samples;
  }

  // A byte the log writes to the DAC's data register.
  [[gnu::always_inline]] void Byte(std::uint8_t data) {
    DacSource& own = Own();
    own.Byte(data);
    Heard(own);
  }
  // The DAC turned on or off (register 2B).
  void Enable(bool on);
  // Channel 6's outputs written (DacSource::OutputsWritten), for the log's own bytes.
  void OutputsWritten() { Own().OutputsWritten(); }
  // The log seeks in its PCM data (DacSource::SampleStart), for its own bytes.
  void SampleStart(std::uint64_t offset, std::uint32_t rate);
  // What a DAC stream plays from now on.
  void Stream(const DacStreamEvent& event);

  // Ends the log at the position reached; true the first time, when the samples are whole.
  bool Finish();
  // Every source's samples in the order they start (at the same sample, the log's own first,
  // then the streams by number), each with its first bytes kept in bytes(); empties the sampler.
  std::vector<DacSample> TakeSamples() { return std::move(samples_); }
  std::vector<std::uint8_t> TakeBytes() { return std::move(bytes_); }

 private:
  static constexpr std::uint16_t kNoSource = UINT16_MAX;

  [[gnu::noinline]] void HeedWait(std::uint64_t samples);
  // Source `index` brought to the present: a source no wait concerned was told none.
  [[gnu::always_inline]] DacSource& At(std::size_t index) {
    DacSource& source = sources_[index];
    if (source.position() != position_) source.Wait(position_ - source.position());
    return source;
  }
  [[gnu::always_inline]] DacSource& Own() { return At(0); }
  void Heard(const DacSource& source) { busy_ = busy_ || source.busy(); }

  std::uint64_t position_ = 0;  // samples
  bool busy_ = false;           // some source's waits do more than move its position on
  bool enabled_ = false;
  std::vector<DacSource> sources_ = std::vector<DacSource>(1);  // the log's own, then the streams' as they start
  std::array<std::uint16_t, 256> source_of_ = [] {              // by stream number
    std::array<std::uint16_t, 256> none{};
    none.fill(kNoSource);
    return none;
  }();
  bool finished_ = false;
  std::vector<DacSample> samples_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace korvane::faithful
