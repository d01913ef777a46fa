// What each voice of the two chips did over a log: its state at every change, in log order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "chips/ym2612_registers.h"
#include "faithful/record_store.h"

namespace korvane::faithful {

// The voices, each becoming one track when it sounds.
enum Voice : int { kFm1 = 0, kPsg1 = 6, kNoise = 9, kVoices = 10 };

// An FM patch: the registers that shape the sound, as at its first key-on.
struct FmPatch {
  Ym2612Patch registers;
  int first_voice = 0;  // the FM voice (0-5) that played it first

  bool operator==(const FmPatch&) const = default;
};

// Where a log names no place in its PCM data for a sample (a GYM log, DAC writes of its own).
inline constexpr std::uint64_t kUnplaced = UINT64_MAX;

// A sample the DAC played: from where the log starts it (a seek, a stream's start) or from loud
// bytes after a pause, to its last loud byte.
struct DacSample {
  std::uint64_t start = 0;      // sample of the first byte
  std::uint64_t end = 0;        // sample where the last loud byte stops playing
  std::uint64_t origin = kUnplaced;  // its place in the log's PCM data, which tells samples apart
  std::uint32_t rate = 0;       // Hz, where the log states the rate it plays at (a stream's)
  std::uint64_t kept_at = 0;    // its first `kept` bytes in VoiceTimeline::dac_bytes, which tell
  std::uint32_t kept = 0;       // unplaced samples apart (a sample cut short is the same drum)
  std::uint32_t length = 0;     // bytes
  std::uint32_t crossings = 0;  // of the midpoint, 0x80: a bright sample crosses often
  std::uint8_t peak = 0;        // largest distance of a byte from 0x80
};

// Bytes of DAC samples kept for telling them apart and for their pitch; past it, samples go
// on being measured but not kept. Real logs keep well under a MiB.
inline constexpr std::size_t kMaxKeptDacBytes = std::size_t{16} << 20;

// Bytes of full chunks of records (and of DAC samples, and of the tempo search's moments) a
// conversion keeps in memory before it moves them to a temporary file: all of a real log's, a
// few minutes' worth of the busiest.
inline constexpr std::size_t kResidentRecordBytes = std::size_t{24} << 20;

// A thread costs tens of microseconds to start: worth it only for a long log's voices.
inline constexpr std::size_t kRecordsForThreads = std::size_t{1} << 16;

struct VoiceTimeline {
  VoiceTimeline() = default;
  // Each voice's records sharing `spill`'s bound.
  explicit VoiceTimeline(std::shared_ptr<RecordSpill> spill);

  std::shared_ptr<RecordSpill> spill;  // none: every record in memory
  std::array<RecordStore, kVoices> voices;
  std::vector<FmPatch> patches;
  std::vector<DacSample> dac;
  std::vector<std::uint8_t> dac_bytes;  // the samples' kept bytes, one after another
  std::uint64_t end_sample = 0;  // where the log ends
};

// How many records its voices hold: a long log's are worth threads (kRecordsForThreads).
inline std::size_t RecordCount(const VoiceTimeline& timeline) {
  std::size_t records = 0;
  for (const RecordStore& voice : timeline.voices) records += voice.size();
  return records;
}

inline VoiceTimeline::VoiceTimeline(std::shared_ptr<RecordSpill> shared) : spill(std::move(shared)) {
  for (RecordStore& records : voices) records = RecordStore(spill);
}

}  // namespace korvane::faithful
