// What each voice of the two chips did over a log: its state at every change, in log order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "chips/ym2612_registers.h"

namespace korvane::faithful {

// The voices, each becoming one track when it sounds.
enum Voice : int { kFm1 = 0, kPsg1 = 6, kNoise = 9, kVoices = 10 };

// One voice's state from `sample` on, until its next record.
struct VoiceRecord {
  std::uint64_t sample = 0;  // from the log's start, at 44,100 Hz
  float cents = 0;           // pitch, 100 x MIDI note (tone voices)
  float level_db = 0;        // 0 or below
  std::uint32_t patch = 0;   // FM: the patch at the latest strike, an index into the patch list
  bool sounding = false;
  bool strike = false;        // the chip restarted the sound here (FM key-on, noise re-trigger)
  std::uint8_t drum = 0;      // noise: the drum note of its kind and rate

  bool operator==(const VoiceRecord&) const = default;
};

using VoiceRecords = std::vector<VoiceRecord>;

// Takes a voice's records one at a time, each voice's in order, each final when taken.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void Take(int voice, const VoiceRecord& record) = 0;
};

// An FM patch: the registers that shape the sound, as at its first key-on.
struct FmPatch {
  Ym2612Patch registers;
  int first_voice = 0;  // the FM voice (0-5) that played it first
  float sounding_cents = 0;  // its pitch against its channel's frequency (SoundingCents)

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
  std::uint64_t energy = 0;     // sum of the squares of its bytes' distances from 0x80
};

// Bytes of DAC samples kept for telling them apart and for their pitch; past it, samples go
// on being measured but not kept. Real logs keep well under a MiB.
inline constexpr std::size_t kMaxKeptDacBytes = std::size_t{16} << 20;

// A log's voices in memory, with what decoding it learns besides: its patches, its DAC's
// samples and its end. The conversion itself keeps no voice's records: they pass through
// (RecordSink), and `voices` stays empty; tests and small callers hold them here.
// A tone period is 0-1023; noise rate 3 shifts at tone 3's.
inline constexpr int kTonePeriods = 1024;
inline constexpr int kNoiseFollowsTone3 = 3;

struct VoiceTimeline {
  std::array<VoiceRecords, kVoices> voices;
  // How many notes of noise following tone 3 started at each of its periods.
  std::array<std::uint32_t, kTonePeriods> noise_tone3_periods{};
  std::vector<FmPatch> patches;
  std::vector<DacSample> dac;
  std::vector<std::uint8_t> dac_bytes;  // the samples' kept bytes, one after another
  std::uint64_t end_sample = 0;  // where the log ends
};

}  // namespace korvane::faithful
