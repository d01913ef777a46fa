// The VGM command loop: a VGM log's commands as timed YM2612 and SN76489 writes to a ChipWriter.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/status_line.h"
#include "logs/chip_writes.h"
#include "logs/log_info.h"
#include "logs/vgm_file.h"

namespace korvane {

namespace vgm {

// Command bytes the loop acts on; every other command is skipped whole.
inline constexpr std::uint8_t kPsgWrite = 0x50;
inline constexpr std::uint8_t kFmPort0Write = 0x52;
inline constexpr std::uint8_t kFmPort1Write = 0x53;
inline constexpr std::uint8_t kWait = 0x61;         // nn nn: that many samples
inline constexpr std::uint8_t kWaitNtscFrame = 0x62;  // 735 samples
inline constexpr std::uint8_t kWaitPalFrame = 0x63;   // 882 samples
inline constexpr std::uint8_t kEndOfData = 0x66;
inline constexpr std::uint8_t kDataBlock = 0x67;  // 66 tt ss ss ss ss, then ss bytes
inline constexpr std::uint8_t kShortWait = 0x70;  // 0x7n: n + 1 samples
inline constexpr std::uint8_t kDacWrite = 0x80;   // 0x8n: the bank's next byte to register 0x2A, then n samples
inline constexpr std::uint8_t kBankSeek = 0xE0;   // pp pp pp pp: the bank's next byte is at pp

inline constexpr std::uint32_t kNtscFrameSamples = 735;
inline constexpr std::uint32_t kPalFrameSamples = 882;
inline constexpr std::uint8_t kDacRegister = 0x2A;
inline constexpr std::uint8_t kDacSilence = 0x80;     // the DAC's midpoint, for a read past the bank
inline constexpr std::uint8_t kYm2612PcmBlock = 0x00;  // the data block type that feeds 0x8n
inline constexpr std::size_t kDataBlockHeaderSize = 7;
inline constexpr std::uint32_t kTwoOperandReservedVersion = 0x160;  // 0x40-0x4E: two operands from 1.60
inline constexpr std::size_t kLongestCommand = 12;                  // 0x68, the PCM RAM write

// Each command's length in bytes, the command byte included, as the VGM format gives it. A data
// block's length is that of its head; its data follows. Bytes the format leaves undefined
// (0x00-0x2F, 0x60, 0x65, 0x69-0x6F, 0x96-0x9F) are skipped alone, so that a stray byte costs one byte.
constexpr std::array<std::uint8_t, 256> CommandLengths(bool two_operand_reserved) {
  std::array<std::uint8_t, 256> lengths{};
  auto range = [&](int first, int last, std::uint8_t length) {
    for (int command = first; command <= last; ++command) lengths[command] = length;
  };
  range(0x00, 0xFF, 1);
  range(0x30, 0x3F, 2);                               // reserved; 0x30 and 0x3F: the second PSG
  range(0x40, 0x4E, two_operand_reserved ? 3 : 2);    // reserved
  range(0x4F, 0x50, 2);                               // Game Gear stereo, PSG
  range(0x51, 0x5F, 3);                               // YM2413 ... YMF262 port 1, YM2612 among them
  range(0x61, 0x61, 3);                               // wait nn nn
  range(0x64, 0x64, 4);                               // 0x62/0x63 length override
  range(kDataBlock, kDataBlock, kDataBlockHeaderSize);
  range(0x68, 0x68, 12);                              // PCM RAM write
  range(0x90, 0x91, 5);                               // DAC stream: set-up, data
  range(0x92, 0x92, 6);                               // DAC stream: frequency
  range(0x93, 0x93, 11);                              // DAC stream: start
  range(0x94, 0x94, 2);                               // DAC stream: stop
  range(0x95, 0x95, 5);                               // DAC stream: start, fast call
  range(0xA0, 0xBF, 3);                               // AY8910, second YM chips (0xA2/0xA3), 0xB0-0xBF chips
  range(0xC0, 0xDF, 4);                               // memory writes and three-operand chips
  range(0xE0, 0xFF, 5);                               // bank seek, C352, reserved
  return lengths;
}

inline constexpr std::array<std::uint8_t, 256> kCommandLengths = CommandLengths(true);
inline constexpr std::array<std::uint8_t, 256> kCommandLengthsBefore160 = CommandLengths(false);
static_assert(*std::max_element(kCommandLengths.begin(), kCommandLengths.end()) == kLongestCommand);

[[gnu::cold]] inline void WarnCutOff(LogInfo& info, std::size_t command_at) {
  info.warnings.push_back("the command at byte " + std::to_string(command_at + 1) +
                          " is cut off by the end of the file");
}

}  // namespace vgm

// Decodes the commands of `file` from layout.data_start up to layout.data_end or the end
// command 0x66, whichever comes first, driving `writer` (not its Begin: the caller calls it):
// YM2612 writes through either port, DAC bytes from the YM2612 PCM bank (port 0, register 0x2A;
// a byte past the bank's end is 0x80), SN76489 bytes, and every wait in samples. A second chip's
// writes and every other chip's are skipped. Sets info.loop_sample to the samples waited before
// the first command at or after layout.loop_offset, and info.total_samples to all the samples
// waited. A command cut off by the end of the data passes on everything before it and adds a
// warning naming its byte (counted from 1) to info.warnings. Reports progress on `status` with
// positions counted from 1 in the file's bytes, out of layout.data_end. Never fails today: the
// Result leaves room for readers that must.
template <ChipWriter W>
Result<void> DecodeVgm(std::span<const std::uint8_t> file, const VgmLayout& layout, LogInfo& info, W& writer,
                       StatusLine& status) {
  constexpr std::size_t kNowhere = std::numeric_limits<std::size_t>::max();
  const std::uint8_t* const data = file.data();
  const std::size_t end = layout.data_end;
  const std::uint8_t* const lengths = layout.version >= vgm::kTwoOperandReservedVersion
                                          ? vgm::kCommandLengths.data()
                                          : vgm::kCommandLengthsBefore160.data();
  // Every command that starts before safe_end fits whole (a data block's head, not its data):
  // the inner loop runs up to it, the loop's start or the next progress report, checking nothing.
  const std::size_t safe_end = end > vgm::kLongestCommand ? end - vgm::kLongestCommand : 0;
  info.loop_sample.reset();  // what the header guessed; the decode finds where it is
  std::size_t loop_at = layout.loop_offset.value_or(kNowhere);
  std::vector<std::uint8_t> bank;  // the YM2612 PCM data blocks, end to end
  std::size_t bank_at = 0;
  std::uint64_t samples = 0;
  std::uint64_t next_report = layout.data_start + 1;  // the status line's wish, counted from 1
  std::uint64_t reported = 0;
  std::size_t i = layout.data_start;

  // Decodes the command at i, whole in the data, and moves past it; false at the end command
  // (passed) or at a data block whose data runs past the end (not passed).
  auto step = [&]() __attribute__((always_inline)) -> bool {
    const std::uint8_t command = data[i];
    // The YM2612 writes and short waits that make most of a Genesis log come before the switch:
    // two well-predicted tests cost less than its jump, which game logs mispredict often.
    if (static_cast<std::uint8_t>(command - vgm::kFmPort0Write) < 2) {
      writer.FmWrite(static_cast<std::uint8_t>(command - vgm::kFmPort0Write), data[i + 1], data[i + 2]);
      i += 3;
      return true;
    }
    if ((command & 0xF0) == vgm::kShortWait) {
      const std::uint32_t wait = (command & 0x0F) + 1u;
      samples += wait;
      writer.Wait(wait);
      ++i;
      return true;
    }
    switch (command) {
      case vgm::kPsgWrite:
        writer.PsgWrite(data[i + 1]);
        i += 2;
        return true;
      case vgm::kWait: {
        const std::uint32_t wait = Le16(data + i + 1);
        samples += wait;
        writer.Wait(wait);
        i += 3;
        return true;
      }
      case vgm::kWaitNtscFrame:
        samples += vgm::kNtscFrameSamples;
        writer.Wait(vgm::kNtscFrameSamples);
        ++i;
        return true;
      case vgm::kWaitPalFrame:
        samples += vgm::kPalFrameSamples;
        writer.Wait(vgm::kPalFrameSamples);
        ++i;
        return true;
      case 0x80: case 0x81: case 0x82: case 0x83: case 0x84: case 0x85: case 0x86: case 0x87:
      case 0x88: case 0x89: case 0x8A: case 0x8B: case 0x8C: case 0x8D: case 0x8E: case 0x8F: {
        // The bank's position moves on past its end too, as a chip's address counter would.
        const std::uint8_t sample = bank_at < bank.size() ? bank[bank_at] : vgm::kDacSilence;
        ++bank_at;
        writer.FmWrite(0, vgm::kDacRegister, sample);
        if (const std::uint32_t wait = command - vgm::kDacWrite; wait != 0) {
          samples += wait;
          writer.Wait(wait);
        }
        ++i;
        return true;
      }
      case vgm::kBankSeek:
        bank_at = Le32(data + i + 1);
        i += 5;
        return true;
      case vgm::kDataBlock: {
        const std::uint32_t size = Le32(data + i + 3);
        const std::size_t block = i + vgm::kDataBlockHeaderSize;
        if (end - block < size) [[unlikely]] {
          vgm::WarnCutOff(info, i);
          return false;
        }
        if (data[i + 2] == vgm::kYm2612PcmBlock) bank.insert(bank.end(), data + block, data + block + size);
        i = block + size;
        return true;
      }
      case vgm::kEndOfData:
        ++i;
        return false;
      default:
        i += lengths[command];
        return true;
    }
  };

  for (;;) {
    if (i >= next_report) {
      next_report = status.ShowProgress(i, end);
      reported = i;
    }
    if (i >= loop_at) [[unlikely]] {
      info.loop_sample = samples;
      loop_at = kNowhere;
    }
    if (i >= end) break;
    const std::size_t limit =
        static_cast<std::size_t>(std::min<std::uint64_t>({next_report, loop_at, safe_end}));
    if (i < limit) {
      bool more = true;
      while (more && i < limit) more = step();
      if (!more) break;
    } else {
      if (end - i < lengths[data[i]]) [[unlikely]] {
        vgm::WarnCutOff(info, i);
        break;
      }
      if (!step()) break;
    }
  }
  // The last command read is always reported; a cut-off command was not read at all.
  if (i != reported && i > layout.data_start) status.ShowProgress(i, end);
  info.total_samples = samples;
  return {};
}

}  // namespace korvane
