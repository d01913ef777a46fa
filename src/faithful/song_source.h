// Where the tracks read a song from: its voices' records, handed over as many times as needed.
#pragma once

#include "common/result.h"
#include "faithful/voice_timeline.h"

namespace korvane::faithful {

class SongSource {
 public:
  virtual ~SongSource() = default;
  // Hands every voice's records to `sink`, each voice's in order. The first pass also learns
  // what facts() tells; a later one may leave the DAC's samples unmeasured. Errors name the log.
  [[nodiscard]] virtual Result<void> Pass(RecordSink& sink, bool first) = 0;
  // The patches, the DAC's samples and the end, once a first pass is over; no voices.
  virtual const VoiceTimeline& facts() const = 0;
};

}  // namespace korvane::faithful
