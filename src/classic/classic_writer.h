// The classic conversion as a ChipWriter: time in frames, YM2612 writes to InterpretWrite.
#pragma once

#include <cstdint>

#include "chips/genesis_timing.h"
#include "classic/fm_interpreter.h"
#include "logs/chip_writes.h"
#include "logs/log_info.h"

namespace korvane {

// A write at sample s (from the start of the commands) falls in frame floor(s / 735), so a VGM
// and the GYM log of the same writes on that grid make the same events. PSG writes are skipped.
class ClassicWriter {
 public:
  // DAC data makes no event here, so a reader need not play a log's DAC streams into it.
  static constexpr bool kIgnoresDacData = true;

  explicit ClassicWriter(basKorvane& module) : module_(module) {}

  void Begin(const LogInfo&) {}
  // The frames a wait completes count at once, so that a write costs nothing for the time.
  // Inlined into every reader's loop, which is where the conversion spends its time.
  [[gnu::always_inline]] void Wait(std::uint64_t samples) {
    samples_ += samples;
    const std::uint64_t frame = samples_ / kSamplesPerFrame;
    module_.PendingDelta += frame - frame_;
    frame_ = frame;
  }
  [[gnu::always_inline]] void FmWrite(std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
    InterpretWrite(module_, reg, data, static_cast<std::uint8_t>(port * kPort1Base));  // port is 0 or 1
  }
  void PsgWrite(std::uint8_t) {}

 private:
  static constexpr std::uint8_t kPort1Base = 4;  // port 1's channel registers address slots 4-6

  basKorvane& module_;
  std::uint64_t samples_ = 0;
  std::uint64_t frame_ = 0;
};

static_assert(ChipWriter<ClassicWriter>);

}  // namespace korvane
