// VGM's DAC streams (commands 0x90-0x95): PCM bytes played into the YM2612's DAC at a rate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "chips/ym2612_registers.h"
#include "logs/chip_writes.h"
#include "logs/vgm_chips.h"

namespace korvane {

namespace vgm {

inline constexpr std::uint8_t kStreamSetUp = 0x90;     // ss tt pp cc: chip type, port, register
inline constexpr std::uint8_t kStreamData = 0x91;      // ss dd ll bb: data bank, step size, step base
inline constexpr std::uint8_t kStreamRate = 0x92;      // ss ff ff ff ff: Hz
inline constexpr std::uint8_t kStreamStart = 0x93;     // ss aa aa aa aa mm ll ll ll ll
inline constexpr std::uint8_t kStreamStop = 0x94;      // ss
inline constexpr std::uint8_t kStreamFastStart = 0x95;  // ss bb bb ff: a data block by number

inline constexpr std::uint8_t kAllStreams = 0xFF;       // 0x94's "stop every stream"
inline constexpr std::uint32_t kSameOffset = 0xFFFFFFFF;  // 0x93's "start where the stream is"
inline constexpr std::uint8_t kYm2612PcmBank = 0x00;    // the data bank of type-0 data blocks
inline constexpr std::uint8_t kDacPort = 0;
inline constexpr std::uint8_t kPcmSilence = kDacMidpoint;  // for a read past the bank

// 0x93's length mode: how its length counts (bits 0-1), and two flags.
inline constexpr std::uint8_t kLengthKept = 0;      // the length of the stream's previous start
inline constexpr std::uint8_t kLengthCommands = 1;  // bytes played
inline constexpr std::uint8_t kLengthMilliseconds = 2;
inline constexpr std::uint8_t kLengthToEnd = 3;     // to the bank's end
inline constexpr std::uint8_t kLengthModeMask = 0x03;
inline constexpr std::uint8_t kStartReverse = 0x10;
inline constexpr std::uint8_t kStartLoop = 0x80;
// 0x95's flags.
inline constexpr std::uint8_t kFastLoop = 0x01;
inline constexpr std::uint8_t kFastReverse = 0x10;

// A type-0 data block's place in the bank, in bytes.
struct PcmBlock {
  std::uint64_t start;
  std::uint64_t size;
};

// The most blocks told apart: 0x95 names a block in 16 bits.
inline constexpr std::size_t kMaxPcmBlocks = std::size_t{1} << 16;

// The YM2612 PCM bank as the streams read it: the bytes kept (reads past them are silence),
// its whole length as the log's blocks give it, and its blocks in order.
struct PcmBank {
  std::span<const std::uint8_t> kept;
  std::uint64_t size;
  std::span<const PcmBlock> blocks;
};

}  // namespace vgm

// The optional hook a ChipWriter may have to hear where a DAC sample starts: the offset in the
// YM2612 PCM bank (every type-0 data block end to end) of the byte that plays next, at a stream
// start on the DAC and at a bank seek (0xE0); and the rate the log plays it at, in Hz: the
// stream's, or 0 after a seek, whose bytes the log's own waits pace.
template <typename W>
concept HearsDacSampleStarts = requires(W& writer, std::uint64_t offset, std::uint32_t rate) {
  writer.DacSampleStart(offset, rate);
};

// Whether a ChipWriter declares, by `static constexpr bool kIgnoresDacData = true`, that the
// DAC's data bytes make nothing in it: the streams then do not play into it.
template <typename W>
concept IgnoresDacData = requires { requires W::kIgnoresDacData; };

// What the stream on the DAC plays from where it stands: the places in the bank of its bytes and
// the samples they are due at. Each play, a byte of a stream no faster than kSampleRate or a
// sample of a faster one, moves a count of samples (slow) or bytes (fast) on by step_whole +
// step_part / denominator; the count is kept since `origin`, the sample where the start or the
// latest change of rate took effect, as whole + part / denominator.
struct DacPlay {
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

  std::uint64_t start = 0;   // bank offset of the first byte, the base included
  std::uint64_t length = 0;  // bytes a start plays
  std::uint8_t step = 1;     // bytes moved on per byte played
  bool reverse = false;
  bool loop = false;
  std::uint32_t rate = 0;  // Hz
  std::uint64_t at = 0;    // the next byte's place in the start, 0 to length - 1
  std::uint64_t origin = 0;
  std::uint64_t whole = 0;
  std::uint32_t part = 0;
  std::uint32_t step_whole = 0;
  std::uint32_t step_part = 0;
  std::uint32_t denominator = 1;
  std::uint64_t due = kNever;  // the sample of the next play; kNever when it plays no more

  bool slow() const { return rate <= kSampleRate; }
  // The byte played at `due`, from the bank's `kept` bytes (silence past them); moves on.
  std::uint8_t Next(std::span<const std::uint8_t> kept);
  // How many plays come before sample `sample`.
  std::uint64_t PlaysBefore(std::uint64_t sample) const;
  // Moves on past the next `plays` plays without reading their bytes, as `plays` Next() would.
  void Skip(std::uint64_t plays);
  void SetRate(std::uint32_t hz);
  // The new rate counts from the play that was due, which keeps its time, or from `now`.
  void Anchor(std::uint64_t now);

 private:
  std::uint64_t PlaysLeft() const;  // before a start without loop ends; kNever with loop
  void AfterEnd(bool was_last);
};

inline std::uint8_t DacPlay::Next(std::span<const std::uint8_t> kept) {
  const std::uint64_t place = reverse ? length - 1 - at : at;
  const std::uint64_t offset = start + place * step;
  const std::uint8_t byte = offset < kept.size() ? kept[offset] : vgm::kPcmSilence;
  const bool was_last = at + 1 == length;
  part += step_part;
  const std::uint32_t carry = part >= denominator;
  if (carry) part -= denominator;
  if (slow()) {
    whole += step_whole + carry;
    due = origin + whole + (part != 0);  // the first sample at or after the byte's time
    ++at;
  } else {
    ++due;
    at += step_whole + carry;
  }
  if (at >= length) AfterEnd(was_last);
  return byte;
}

inline void DacPlay::AfterEnd(bool was_last) {
  if (loop) {
    at %= length;
  } else if (was_last) {
    due = kNever;
  } else {
    at = length - 1;  // a fast stream's last byte, due by the next sample
  }
}

// What a stream on the DAC plays, for a writer that HearsDacStreams, from the sample it has
// reached: stream `stream` (0-254) plays `play` (none: nothing), a new sample from its start
// when `start`; vgm::kAllStreams with no play: every stream ends. No stream plays at or after
// sample `until`, the cap on what streams play (kNever: none reached). The streams read `bank`,
// the bank's bytes kept, which stay where they are until the next event. A stream's first
// bytes are those of the bank the event before told, however long the bank has grown since.
struct DacStreamEvent {
  std::uint8_t stream;
  const DacPlay* play;
  bool start;
  std::uint64_t until;
  std::span<const std::uint8_t> bank;
};

// The optional hook a ChipWriter may have to hear the DAC streams as events rather than bytes:
// each change of what a stream plays on the DAC (a start, a stop, a rate, a step) and, for each
// stream playing, each growth of the bank. It is then played no stream byte.
template <typename W>
concept HearsDacStreams = requires(W& writer, const DacStreamEvent& event) { writer.DacStream(event); };

// The state of a log's 255 streams. Each stream set up on the DAC plays its bytes into it
// beside the others, as a driver mixing in software would mean them to be heard; at a sample
// where several are due, they play in the order they started. A stream's bytes are due at the
// samples a rate of f Hz gives (byte k of a start at ceil(k * kSampleRate / f)); a stream faster
// than kSampleRate plays, at each sample, the last byte due by then. Streams set up for another
// chip or register only count their commands, in `skipped` by ChipId.
class DacStreams {
 public:
  static constexpr std::uint64_t kNever = DacPlay::kNever;

  // A sample the streams start on the DAC: its bank offset and its rate, in Hz.
  struct Started {
    std::uint64_t offset;
    std::uint32_t rate;
  };

  explicit DacStreams(std::span<std::uint64_t, vgm::kChipCount> skipped) : skipped_(skipped) {}

  // Acts on the stream command at `command` (0x90-0x95, held whole) at sample `now`. Returns
  // the sample it started on the DAC, if any.
  std::optional<Started> Command(const std::uint8_t* command, std::uint64_t now, const vgm::PcmBank& bank);
  // The streams, by number, whose play on the DAC the last Command may have changed.
  std::span<const std::uint8_t> changed() const { return changed_; }

  // Whether any stream plays the DAC.
  bool playing() const { return !dac_.empty(); }
  // What stream `id` plays on the DAC; null when it plays nothing there.
  const DacPlay* dac_play(std::uint8_t id) const;
  // Calls f(id, play) for each stream that plays the DAC, in the order they started.
  template <typename F>
  void ForEachPlaying(F&& f) const {
    for (const Stream* stream : dac_) f(stream->id, stream->play);
  }

  // The sample at which the streams on the DAC play their next byte; kNever when none plays.
  std::uint64_t next_due() const;
  // The byte a DAC stream plays at next_due(), which the caller has reached; moves it on.
  std::uint8_t PlayDue(std::span<const std::uint8_t> kept);

  // How many bytes the streams on the DAC play before sample `sample`, at most kNever.
  std::uint64_t PlaysBefore(std::uint64_t sample) const;
  // Moves each stream on the DAC past its bytes due before `sample`, unread.
  void Pass(std::uint64_t sample);
  // The sample of the streams' next byte past the next `plays`, where a cap of that many bytes
  // stops them; kNever when they play no more than that.
  std::uint64_t CutSample(std::uint64_t plays) const;

  // Fast starts that named a block the log does not hold.
  std::uint64_t missing_blocks() const { return missing_blocks_; }

 private:
  struct Stream {
    vgm::ChipId chip = vgm::kNoChip;  // kNoChip until set up
    std::uint8_t id = 0;
    std::uint8_t port = 0;
    std::uint8_t reg = 0;
    std::uint8_t bank = vgm::kYm2612PcmBank;
    std::uint8_t base = 0;  // bytes skipped at a start
    bool set_up = false;
    bool on_dac = false;    // in dac_
    DacPlay play;
  };

  static bool PlaysDac(const Stream& stream);
  std::optional<Started> Start(Stream& stream, std::uint64_t now);
  void Stop(Stream& stream);
  void Drop(std::size_t at);

  std::span<std::uint64_t, vgm::kChipCount> skipped_;
  std::unique_ptr<std::array<Stream, 256>> streams_;  // made at the first stream command
  std::vector<Stream*> dac_;                           // the streams playing the DAC, in start order
  std::vector<std::uint8_t> changed_;
  std::uint64_t missing_blocks_ = 0;
};

}  // namespace korvane
