// The checker's own model of the two chips, from the register writes and the FM carriers' envelopes tick by tick: each voice's state in the middle of every frame, FM voices at the pitch their patch sounds.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "logs/chip_writes.h"
#include "logs/log_info.h"

namespace korvane::faithful::testing {

// Voices as the checker counts them: FM 1-6, PSG 1-3, the noise, the DAC.
inline constexpr int kLanes = 11;
inline constexpr int kNoiseLane = 9;
inline constexpr int kDacLane = 10;

struct VoiceSnapshot {
  bool sounding = false;
  double cents = 0;     // 100 x MIDI note; tone voices only
  double level_db = 0;  // 0 or below; the DAC counts as 0
  double heard_db = 0;   // FM: the loudest carrier's level with its envelope's fall; else level_db
};

// A moment the chip restarts a sound: an FM key-on heard, a noise strike.
struct Strike {
  std::uint64_t sample = 0;
  int lane = 0;
};

class ChipReference {
 public:
  void Begin(const LogInfo& info);
  void Wait(std::uint64_t samples);
  void FmWrite(std::uint8_t port, std::uint8_t reg, std::uint8_t data);
  void PsgWrite(std::uint8_t data);

  std::uint64_t frame_samples() const { return frame_samples_; }
  // Frame k's snapshot is the state at sample k x frame + frame / 2.
  const std::vector<std::array<VoiceSnapshot, kLanes>>& frames() const { return frames_; }
  const std::vector<Strike>& strikes() const { return strikes_; }

 private:
  VoiceSnapshot Fm(int voice) const;
  double SoundingRatio(int voice) const;  // the pitch the voice's patch sounds over its channel's
  VoiceSnapshot Psg(int channel) const;
  std::array<VoiceSnapshot, kLanes> Snapshot() const;
  void EndBurst();
  void KeyOn(int voice);
  void RunEnvelopes(std::uint64_t until);  // to the sample `until`
  int EffectiveRate(int voice, int op, int rate) const;

  std::uint32_t fm_clock_ = kNtscFmClock;
  std::uint32_t psg_clock_ = kNtscPsgClock;
  std::uint64_t frame_samples_ = kSamplesPerFrame;
  std::uint64_t position_ = 0;
  std::uint8_t ym_[2][256] = {};
  std::uint8_t pending_high_[6] = {};
  std::uint8_t keys_[6] = {};
  // Each operator's attenuation (0-1023, 96 dB) and its envelope's phase (0 attack, 1 decay,
  // 2 sustain), by voice and operator 1-4; the envelope generator's ticks so far.
  int attenuation_[6][4] = {};
  int phase_[6][4] = {};
  std::uint64_t envelope_ticks_ = 0;
  double ratio_[6] = {1, 1, 1, 1, 1, 1};
  std::uint8_t keyed_in_burst_ = 0;  // voices keyed on from all-off since the last wait
  int psg_tone_[3] = {};
  int psg_volume_[4] = {15, 15, 15, 15};
  int psg_noise_ = 0;
  int psg_latch_ = 0;  // the latch byte's channel and type bits, 1cct
  bool dac_seen_ = false;
  std::uint64_t last_dac_ = 0;
  std::vector<std::array<VoiceSnapshot, kLanes>> frames_;
  std::vector<Strike> strikes_;
};

static_assert(ChipWriter<ChipReference>);

}  // namespace korvane::faithful::testing
