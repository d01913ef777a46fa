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
#include "logs/dac_streams.h"
#include "logs/log_info.h"
#include "logs/vgm_chips.h"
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

// The most YM2612 PCM data kept for the DAC writes: real logs hold a cartridge's samples, a few
// MiB at most. The bank's bytes past it read as silence.
inline constexpr std::size_t kMaxPcmBankBytes = std::size_t{16} << 20;

// The most bytes the DAC streams play: kStreamBytesBase, and kStreamBytesPerByte for each byte of
// the log's data. Real logs play a few times their size (sor2.vgm 8, city-lights.vgm 13), and
// the base alone lasts 6 minutes at 44.1 kHz; a stream looped over hours of waits would
// otherwise cost as many steps as samples.
inline constexpr std::uint64_t kStreamBytesBase = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kStreamBytesPerByte = 256;

[[gnu::cold]] inline void WarnCutOff(LogInfo& info, std::uint64_t command_at) {
  info.warnings.push_back("the command at byte " + std::to_string(command_at + 1) +
                          " is cut off by the end of the file");
}

}  // namespace vgm

// Decodes a VGM log's commands, from layout.data_start up to layout.data_end or the end command
// 0x66, whichever comes first, in one piece or in several as a .vgz inflates, driving `writer`
// (not its Begin: the caller calls it): YM2612 writes through either port, DAC bytes from the
// YM2612 PCM bank (port 0, register 0x2A; a byte past the bank's end is 0x80) written by 0x8n
// or played by the DAC streams (DacStreams) between the other commands, SN76489 bytes, and
// every wait in samples. A stream's bytes due at or after the last wait's end are not played.
// A writer that HearsDacSampleStarts hears of each stream start on the DAC and each bank seek;
// one that IgnoresDacData is not played the streams' bytes; one that HearsDacStreams is told
// what the streams play instead of their bytes, each event before the commands that follow it. A second chip's writes and every
// other chip's are skipped, and counted: Finish warns of them, naming each chip (and those the
// header names). Sets info.loop_sample to the samples waited before the first command at or
// after layout.loop_offset, and info.total_samples to all the samples waited. A command cut off
// by the end of the data passes on everything before it and adds a warning naming its byte
// (counted from 1) to info.warnings. Reports progress on `status` with positions counted from 1
// in the file's bytes, out of layout.data_end.
template <ChipWriter W>
class VgmDecoder {
 public:
  VgmDecoder(const VgmLayout& layout, LogInfo& info, W& writer, StatusLine& status)
      : writer_(writer),
        status_(status),
        info_(info),
        lengths_(layout.version >= vgm::kTwoOperandReservedVersion ? vgm::kCommandLengths.data()
                                                                   : vgm::kCommandLengthsBefore160.data()),
        start_(layout.data_start),
        end_(layout.data_end),
        base_(layout.data_start),
        loop_at_(layout.loop_offset.value_or(kNowhere)),
        next_report_(layout.data_start + 1),
        reported_(0),
        named_chips_(layout.named_chips),
        stream_budget_(vgm::kStreamBytesBase + vgm::kStreamBytesPerByte * (layout.data_end - layout.data_start)) {
    info.loop_sample.reset();  // what the header guessed; the decode finds where it is
  }
  // A writer that HearsDacStreams hears at last that none plays: it holds nothing of the bank.
  ~VgmDecoder() {
    if constexpr (kHearsStreams) writer_.DacStream({vgm::kAllStreams, nullptr, false, cut_at_, bank_});
  }
  VgmDecoder(const VgmDecoder&) = delete;
  VgmDecoder& operator=(const VgmDecoder&) = delete;

  // Decodes the commands in `piece`, the data's next bytes, which end at layout.data_end at the
  // latest, and there exactly when `last`. Unless `last`, a command cut off by the piece's end
  // is left for the next piece (a data block's data is taken as far as it goes): returns how
  // many bytes were taken. Once ended(), takes nothing more.
  std::size_t Feed(std::span<const std::uint8_t> piece, bool last) {
    if (ended_) return 0;
    const std::uint8_t* const data = piece.data();
    const std::size_t size = piece.size();
    std::size_t i = 0;
    if (block_left_ != 0) {  // a data block's data, from the piece before
      i = static_cast<std::size_t>(std::min<std::uint64_t>(block_left_, size));
      if (block_to_bank_) AppendToBank(data, i, samples_);
      block_left_ -= i;
      if (block_left_ != 0) {
        if (last) End(block_at_, true);
        base_ += i;
        return i;
      }
    }
    // The loop's state in registers: a byte stored through the writer may alias any member.
    W& writer = writer_;
    const std::uint8_t* const lengths = lengths_;
    const std::uint64_t base = base_;
    std::uint64_t samples = samples_;
    const std::uint8_t* bank = bank_.data();
    std::size_t bank_size = bank_.size();
    std::uint64_t bank_at = bank_at_;
    std::uint64_t* const skipped = skipped_commands_.data();
    const auto append = [&](const std::uint8_t* bytes, std::size_t count) {
      AppendToBank(bytes, count, samples);
      bank = bank_.data();
      bank_size = bank_.size();
    };
    // Whether a stream plays the DAC: only then does a wait cost more than the writer's.
    bool streaming = kPlaysStreams && streams_.next_due() != DacStreams::kNever;
    const auto wait = [&](std::uint32_t samples_waited) __attribute__((always_inline)) {
      if constexpr (kPlaysStreams) {
        if (streaming) [[unlikely]] {
          streaming = WaitPlaying(samples, samples_waited);
          samples += samples_waited;
          return;
        }
      }
      samples += samples_waited;
      writer.Wait(samples_waited);
    };
    // Every command that starts before safe_end fits whole (a data block's head, not its data):
    // the inner loop runs up to it, the loop's start or the next progress report, checking nothing.
    const std::size_t safe_end = size > vgm::kLongestCommand ? size - vgm::kLongestCommand : 0;

    // Decodes the command at i, whole in the piece, and moves past it; false at the end command
    // (passed) or at a data block whose data the piece does not hold whole.
    auto step = [&]() __attribute__((always_inline)) -> bool {
      const std::uint8_t command = data[i];
      // The YM2612 writes, short waits and DAC writes that make most of a Genesis log come before
      // the switch: three well-predicted tests cost less than its jump, which game logs
      // mispredict often.
      if (static_cast<std::uint8_t>(command - vgm::kFmPort0Write) < 2) {
        writer.FmWrite(static_cast<std::uint8_t>(command - vgm::kFmPort0Write), data[i + 1], data[i + 2]);
        i += 3;
        return true;
      }
      const std::uint8_t group = command & 0xF0;
      if (group == vgm::kShortWait) {
        wait((command & 0x0F) + 1u);
        ++i;
        return true;
      }
      if (group == vgm::kDacWrite) {
        // The bank's position moves on past its end too, as a chip's address counter would.
        writer.FmWrite(vgm::kDacPort, kDacDataRegister, bank_at < bank_size ? bank[bank_at] : vgm::kPcmSilence);
        ++bank_at;
        if (command != vgm::kDacWrite) wait(command - vgm::kDacWrite);
        ++i;
        return true;
      }
      switch (command) {
        case vgm::kPsgWrite:
          writer.PsgWrite(data[i + 1]);
          i += 2;
          return true;
        case vgm::kWait:
          wait(Le16(data + i + 1));
          i += 3;
          return true;
        case vgm::kWaitNtscFrame:
          wait(kSamplesPerFrame);
          ++i;
          return true;
        case vgm::kWaitPalFrame:
          wait(kSamplesPerPalFrame);
          ++i;
          return true;
        case vgm::kBankSeek:
          bank_at = Le32(data + i + 1);
          if constexpr (HearsDacSampleStarts<W>) writer.DacSampleStart(bank_at, 0);
          i += 5;
          return true;
        case vgm::kStreamSetUp: case vgm::kStreamData: case vgm::kStreamRate:
        case vgm::kStreamStart: case vgm::kStreamStop: case vgm::kStreamFastStart:
          streaming = StreamCommand(data + i, samples);
          i += lengths[command];
          return true;
        case vgm::kDataBlock: {
          const std::uint32_t block_size = Le32(data + i + 3);
          const bool to_bank = data[i + 2] == vgm::kYm2612PcmBank;
          const std::size_t block = i + vgm::kDataBlockHeaderSize;
          if (to_bank) AddBlock(block_size);
          if (size - block < block_size) [[unlikely]] {
            if (last) {
              End(base + i, true);
              return false;
            }
            // The rest of its data comes with the next pieces.
            if (to_bank) append(data + block, size - block);
            block_at_ = base + i;
            block_to_bank_ = to_bank;
            block_left_ = block_size - (size - block);
            i = size;
            return false;
          }
          if (to_bank) append(data + block, block_size);
          i = block + block_size;
          return true;
        }
        case vgm::kEndOfData:
          ++i;
          End(base + i, false);
          return false;
        default:
          ++skipped[command];
          i += lengths[command];
          return true;
      }
    };

    // The next report and the loop's start as indexes into the piece, where the loop tests them.
    std::uint64_t report_index = LocalIndex(next_report_, base);
    std::uint64_t loop_index = LocalIndex(loop_at_, base);
    for (;;) {
      if (i >= report_index) {
        reported_ = base + i;
        next_report_ = status_.ShowProgress(reported_, end_);
        report_index = LocalIndex(next_report_, base);
      }
      if (i >= loop_index) [[unlikely]] {
        info_.loop_sample = samples;
        loop_at_ = loop_index = kNowhere;
      }
      if (i >= size) {
        if (last) End(base + i, false);
        break;
      }
      const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>({report_index, loop_index, safe_end}));
      if (i < limit) {
        bool go_on = true;
        while (go_on && i < limit) go_on = step();
        if (!go_on) break;
      } else {
        if (size - i < lengths[data[i]]) [[unlikely]] {
          if (last) End(base + i, true);
          break;
        }
        if (!step()) break;
      }
    }
    samples_ = samples;
    bank_at_ = bank_at;
    base_ = base + i;
    return i;
  }

  // Whether the data has ended: the end command, a cut-off command, the end of the last piece.
  bool ended() const { return ended_; }

  // After the last piece: the last command read is always reported (a cut-off command was not
  // read at all), and info.total_samples is set.
  void Finish() {
    if (position_ != reported_ && position_ > start_) status_.ShowProgress(position_, end_);
    if constexpr (kHearsStreams) PassStreams(samples_);
    info_.total_samples = samples_;
    WarnSkipped();
  }

 private:
  static constexpr std::uint64_t kNowhere = std::numeric_limits<std::uint64_t>::max();

  // A position in the file as an index into the piece that starts at `base`; 0 for one before it.
  static std::uint64_t LocalIndex(std::uint64_t position, std::uint64_t base) {
    return position > base ? position - base : 0;
  }

  static constexpr bool kHearsStreams = HearsDacStreams<W> && !IgnoresDacData<W>;
  static constexpr bool kPlaysStreams = !IgnoresDacData<W> && !kHearsStreams;

  vgm::PcmBank Bank() const { return {bank_, bank_total_, blocks_}; }

  // A type-0 data block of `size` bytes begins: its place in the bank, for the streams' fast starts.
  [[gnu::noinline]] void AddBlock(std::uint32_t size) {
    if (blocks_.size() < vgm::kMaxPcmBlocks) blocks_.push_back({bank_total_, size});
    bank_total_ += size;
  }

  // The stream command at `command`, at sample `now`; whether a stream plays the DAC after it.
  [[gnu::noinline]] bool StreamCommand(const std::uint8_t* command, std::uint64_t now) {
    if constexpr (kHearsStreams) PassStreams(now);
    const auto started = streams_.Command(command, now, Bank());
    if constexpr (kHearsStreams) {
      if (!streams_.changed().empty()) TellStreams(streams_.changed(), started.has_value());
    } else if constexpr (HearsDacSampleStarts<W>) {
      if (started) writer_.DacSampleStart(started->offset, started->rate);
    }
    return kPlaysStreams && !streams_cut_ && streams_.next_due() != DacStreams::kNever;
  }

  // For a writer that HearsDacStreams: moves the DAC streams on to sample `now` without playing
  // their bytes, counting them as played.
  void PassStreams(std::uint64_t now) {
    if (streams_cut_ || !streams_.playing()) return;
    if (now > cut_at_) [[unlikely]] {
      streams_cut_ = true;
      streams_cut_at_ = cut_at_;
      return;
    }
    stream_budget_ -= streams_.PlaysBefore(now);
    streams_.Pass(now);
  }

  // Tells the writer what the streams `ids` play now, the first of them started by the command
  // when `started`; and, when the cap's sample moves with them, what the others play too.
  void TellStreams(std::span<const std::uint8_t> ids, bool started) {
    const std::uint64_t cut_at = streams_cut_ ? cut_at_ : streams_.CutSample(stream_budget_);
    for (const std::uint8_t id : ids) {
      writer_.DacStream({id, streams_cut_ ? nullptr : streams_.dac_play(id), started, cut_at, bank_});
      started = false;
    }
    if (cut_at == cut_at_) return;
    cut_at_ = cut_at;
    streams_.ForEachPlaying([&](std::uint8_t id, const DacPlay& play) { writer_.DacStream({id, &play, false, cut_at, bank_}); });
  }

  // A wait of `samples` from sample `from`, split at each byte the DAC stream plays in it;
  // whether a stream still plays the DAC after it.
  [[gnu::noinline]] bool WaitPlaying(std::uint64_t from, std::uint32_t samples) {
    const std::uint64_t end = from + samples;
    std::uint64_t now = from;
    for (std::uint64_t due = streams_.next_due(); due < end; due = streams_.next_due()) {
      if (stream_budget_ == 0) [[unlikely]] {
        streams_cut_ = true;
        streams_cut_at_ = std::max(now, due);
        break;
      }
      --stream_budget_;
      if (due > now) {
        writer_.Wait(due - now);
        now = due;
      }
      writer_.FmWrite(vgm::kDacPort, kDacDataRegister, streams_.PlayDue(bank_));
    }
    writer_.Wait(end - now);
    return !streams_cut_ && streams_.next_due() != DacStreams::kNever;
  }

  // The warnings for the chips skipped and the fast starts that named no block.
  [[gnu::cold]] void WarnSkipped() {
    std::array<std::uint64_t, vgm::kChipCount> chips = skipped_chips_;
    for (int command = 0; command < 256; ++command) {
      const vgm::ChipId chip = vgm::CommandChip(static_cast<std::uint8_t>(command));
      if (chip != vgm::kNoChip) chips[chip] += skipped_commands_[command];
    }
    if (std::string warning = vgm::SkippedChipsWarning(named_chips_, chips); !warning.empty()) {
      info_.warnings.push_back(std::move(warning));
    }
    if (streams_cut_) {
      info_.warnings.push_back("the DAC streams stopped at sample " + std::to_string(streams_cut_at_) + ", " +
                               "after the most bytes this program plays for a log of this size: the rest is silent");
    }
    if (const std::uint64_t missing = streams_.missing_blocks(); missing != 0) {
      info_.warnings.push_back("the fast starts of DAC streams that name a data block the log does not hold play "
                               "nothing (" + std::to_string(missing) + " of them)");
    }
  }

  // The YM2612 PCM data blocks are kept end to end, as far as kMaxPcmBankBytes; at sample `now`.
  [[gnu::noinline]] void AppendToBank(const std::uint8_t* bytes, std::size_t count, std::uint64_t now) {
    // A stream heard as events reads the new bytes from now on; the writer's bank moves.
    if constexpr (kHearsStreams) PassStreams(now);
    const std::size_t room = vgm::kMaxPcmBankBytes - bank_.size();
    if (count > room && !bank_full_) [[unlikely]] {
      bank_full_ = true;
      info_.warnings.push_back("the YM2612 PCM data past " + std::to_string(vgm::kMaxPcmBankBytes >> 20) +
                               " MiB were ignored: the DAC writes that read them play silence");
    }
    // The streams' writer holds spans into the bank, some with bytes still to play: room for the
    // whole bank at once, so that it never moves (the pages are only touched as it fills).
    if constexpr (kHearsStreams) bank_.reserve(vgm::kMaxPcmBankBytes);
    bank_.insert(bank_.end(), bytes, bytes + std::min(count, room));
    if constexpr (kHearsStreams) {
      if (!streams_cut_)
        streams_.ForEachPlaying([&](std::uint8_t id, const DacPlay& play) { writer_.DacStream({id, &play, false, cut_at_, bank_}); });
    }
  }

  // The data ends after the command that ends at `position`, or before the one cut off there.
  [[gnu::noinline]] void End(std::uint64_t position, bool cut_off) {
    if (cut_off) vgm::WarnCutOff(info_, position);
    position_ = position;
    ended_ = true;
  }

  W& writer_;
  StatusLine& status_;
  LogInfo& info_;
  const std::uint8_t* lengths_;
  std::uint64_t start_;
  std::uint64_t end_;
  std::uint64_t base_;  // file position of the next piece's first byte
  std::uint64_t loop_at_;
  std::uint64_t next_report_;  // the status line's wish, counted from 1
  std::uint64_t reported_;
  std::uint64_t position_ = 0;  // where the data ended
  std::uint64_t samples_ = 0;
  std::vector<std::uint8_t> bank_;  // what the DAC writes 0x8n and the streams read
  std::uint64_t bank_at_ = 0;
  bool bank_full_ = false;
  std::uint64_t bank_total_ = 0;  // the bank's length as its blocks declare it, kept or not
  std::vector<vgm::PcmBlock> blocks_;
  std::uint64_t named_chips_;
  std::array<std::uint64_t, 256> skipped_commands_{};  // by command byte
  std::array<std::uint64_t, vgm::kChipCount> skipped_chips_{};  // the streams' skipped commands
  DacStreams streams_{skipped_chips_};
  std::uint64_t stream_budget_;  // bytes the streams may still play
  std::uint64_t cut_at_ = DacStreams::kNever;  // where they have played them, as last told
  bool streams_cut_ = false;
  std::uint64_t streams_cut_at_ = 0;
  std::uint64_t block_left_ = 0;  // a data block's data still to come
  std::uint64_t block_at_ = 0;    // and its command's position
  bool block_to_bank_ = false;
  bool ended_ = false;
};

// The data of `file`, held whole, in one piece.
template <ChipWriter W>
void DecodeVgm(std::span<const std::uint8_t> file, const VgmLayout& layout, LogInfo& info, W& writer,
               StatusLine& status) {
  VgmDecoder<W> decoder(layout, info, writer, status);
  decoder.Feed(file.subspan(layout.data_start, layout.data_end - layout.data_start), true);
  decoder.Finish();
}

}  // namespace korvane
