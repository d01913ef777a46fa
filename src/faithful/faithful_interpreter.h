// The faithful interpreter: a ChipWriter that follows both chips' registers and records each voice's state as it changes.
#pragma once

#include <array>
#include <cstdint>

#include "faithful/sn76489_registers.h"
#include "faithful/voice_math.h"
#include "faithful/voice_timeline.h"
#include "faithful/ym2612_registers.h"
#include "logs/chip_writes.h"
#include "logs/log_info.h"

namespace korvane::faithful {

class FaithfulInterpreter {
 public:
  // Takes the chips' clocks (0, no chip declared: the NTSC clock, for writes that come anyway).
  void Begin(const LogInfo& info);

  // Time passes: the voices changed since the last wait are recorded at the position before it.
  [[gnu::always_inline]] void Wait(std::uint64_t samples) {
    if (dirty_ != 0) Record();
    if (dac_open_ && dac_written_) {
      timeline_.dac.back().end = position_ + samples;
      dac_written_ = false;
    }
    position_ += samples;
  }

  [[gnu::always_inline]] void FmWrite(std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
    if (reg == kDacDataRegister && (port & 1) == 0) return DacByte(data);
    if (reg == kKeyOnRegister && (port & 1) == 0) return KeyOnOff(data);
    const auto written = fm_.Write(port, reg, data);
    // Drivers write most registers again every frame: only a change is worth a look.
    if (written.channel >= 0) {  // without branching on whether the value changed
      const std::uint32_t bit = std::uint32_t{written.changed} << written.channel;
      reshaped_ |= bit;
      dirty_ |= kShapesTheVoice[reg] ? bit : 0;
    }
    if (written.channel == kDacChannel && (reg & 0xFC) == kStereoBase && fm_.dac_enabled()) {
      dac_restart_ = true;  // the classic rule: a stereo write to channel 6 while the DAC plays starts a sample
    } else if (reg == kDacEnableRegister && (port & 1) == 0) {
      dirty_ |= 1u << kDacChannel;
    }
  }

  [[gnu::always_inline]] void PsgWrite(std::uint8_t data) {
    const auto written = psg_.Write(data);
    const int voice = kPsg1 + written.channel;
    dirty_ |= std::uint32_t{written.changed} << voice;
    // Writing the noise control restarts the noise's shift register: a new strike if it sounds.
    if (written.change == Sn76489Registers::Change::kNoise && psg_.attenuation(kPsgNoise) < kPsgSilent)
      strikes_ |= 1u << voice;
  }

  // Records what is pending and ends the log at the position reached; then the timeline is whole.
  VoiceTimeline& Finish();

  const Ym2612Registers& fm() const { return fm_; }
  const Sn76489Registers& psg() const { return psg_; }

 private:
  static constexpr int kDacChannel = 5;  // the DAC plays in place of channel 6
  // The channel registers that change what a voice plays now: total levels (the carriers'
  // are the loudness), the frequency's low byte (which commits it), the algorithm (which
  // picks the carriers) and the outputs. The rest shape the sound; they are read at a strike.
  static constexpr auto kShapesTheVoice = [] {
    std::array<bool, 256> shapes{};
    for (int reg = kTotalLevelBase; reg < kTotalLevelBase + 16; ++reg) shapes[reg] = true;
    for (int slot = 0; slot < 3; ++slot) {
      shapes[kFrequencyLowBase + slot] = true;
      shapes[kFeedbackAlgorithmBase + slot] = true;
      shapes[kStereoBase + slot] = true;
    }
    return shapes;
  }();

  // Out of line, the rare writes leave the common ones small enough to inline into the reader.
  [[gnu::noinline]] void KeyOnOff(std::uint8_t data);
  [[gnu::noinline]] void DacByte(std::uint8_t data);
  void Record();
  VoiceRecord FmState(int channel, bool strike) const;
  VoiceRecord PsgState(int voice, bool strike) const;
  std::uint16_t PatchOf(int channel);
  std::uint16_t FindPatch(int channel);

  Ym2612Registers fm_;
  Sn76489Registers psg_;
  PitchTable pitches_{kNtscFmClock, kNtscPsgClock};
  std::uint64_t position_ = 0;  // samples
  std::uint32_t dirty_ = 0;     // bit per voice: written since its last record
  std::uint32_t strikes_ = 0;   // bit per voice: restarted since its last record
  std::uint32_t reshaped_ = 0xFF;  // bit per FM voice: registers changed since its patch was found
  std::array<std::uint16_t, kFmChannels> patch_of_{};  // the patch each FM voice found last
  bool dac_open_ = false;       // the last DAC sample may go on
  bool dac_written_ = false;    // DAC data since the last wait
  bool dac_restart_ = false;    // the next DAC byte starts a sample
  std::uint8_t dac_previous_ = 0x80;
  VoiceTimeline timeline_;
};

static_assert(ChipWriter<FaithfulInterpreter>);

}  // namespace korvane::faithful
