// The GYM command stream: frames and register writes, one command at a time, into a ChipWriter.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/result.h"
#include "common/status_line.h"
#include "logs/chip_writes.h"

namespace korvane {

namespace gym {

// The log's command bytes; every other byte is skipped on its own.
inline constexpr std::uint8_t kFrame = 0x00;       // 1/60 s passes
inline constexpr std::uint8_t kPort0Write = 0x01;  // register, data: YM2612 port 0
inline constexpr std::uint8_t kPort1Write = 0x02;  // register, data: YM2612 port 1
inline constexpr std::uint8_t kPsgWrite = 0x03;    // data: SN76489

Error CutOffWrite(const std::string& file, std::uint64_t position, std::uint64_t length);

}  // namespace gym

// Decodes `commands` (behind any header) into `writer`: a frame is a Wait of kSamplesPerFrame,
// passed on in one Wait with the frames before it when the next write comes, and the frames
// after the last write at the end. Reports progress on `status` with positions counted from 1
// in `commands`: the last byte each command consumed, the last command always. A 0x03 in the
// last byte is skipped unread. Fails, naming `file`, on a register write cut off by the end.
template <ChipWriter W>
Result<void> DecodeGym(std::span<const std::uint8_t> commands, const std::string& file, W& writer,
                       StatusLine& status) {
  const std::uint8_t* const data = commands.data();
  const std::uint64_t length = commands.size();
  std::uint64_t next_report = 0;  // the status line's wish
  std::uint64_t reported = 0;
  std::uint64_t last = 0;  // position of the last byte the latest command consumed
  std::uint64_t frames = 0;  // since the latest write, counted in a register
  for (std::uint64_t i = 0; i < length; ++i) {
    // Two branches, and none between frames and skipped bytes: game logs mix the commands too
    // irregularly for a jump table over the command byte to be predicted well.
    const std::uint8_t command = data[i];
    if (command == gym::kPort0Write || command == gym::kPort1Write) {
      if (length - i < 3) return gym::CutOffWrite(file, i + 1, length);
      if (frames != 0) writer.Wait(frames * kSamplesPerFrame);
      frames = 0;
      writer.FmWrite(command == gym::kPort1Write, data[i + 1], data[i + 2]);
      i += 2;
    } else if (command == gym::kPsgWrite) {
      ++i;  // a data byte past the end is never read
      if (i < length) {
        if (frames != 0) writer.Wait(frames * kSamplesPerFrame);
        frames = 0;
        writer.PsgWrite(data[i]);
      }
    } else {
      frames += command == gym::kFrame;
    }
    last = i + 1;
    if (last >= next_report) {
      next_report = status.ShowProgress(last, length);
      reported = last;
    }
  }
  if (frames != 0) writer.Wait(frames * kSamplesPerFrame);
  if (last != reported) status.ShowProgress(last, length);
  return {};
}

}  // namespace korvane
