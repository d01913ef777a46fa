// What every log reader makes of a log: time passing and writes to the Genesis sound chips, in order.
#pragma once

#include <concepts>
#include <cstdint>

#include "chips/genesis_timing.h"

namespace korvane {

struct LogInfo;

// An interpreter a reader drives. Begin comes once, before anything else; then, in log order:
//   Wait(samples)             time passes, in samples at kSampleRate (a GYM frame is kSamplesPerFrame)
//   FmWrite(port, reg, data)  a YM2612 register write through port 0 or 1 (DAC bytes: port 0, register 0x2A)
//   PsgWrite(data)            a byte sent to the SN76489
// A second chip of either kind, and every other chip, is never passed on.
template <typename T>
concept ChipWriter = requires(T& writer, const LogInfo& info, std::uint64_t samples, std::uint8_t byte) {
  writer.Begin(info);
  writer.Wait(samples);
  writer.FmWrite(byte, byte, byte);
  writer.PsgWrite(byte);
};

}  // namespace korvane
