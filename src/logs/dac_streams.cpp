#include "logs/dac_streams.h"

#include <algorithm>

#include "logs/little_endian.h"

namespace korvane {

namespace {

// How many bytes a start at `start` plays, `step` apart, before `end`.
std::uint64_t BytesBefore(std::uint64_t end, std::uint64_t start, std::uint8_t step) {
  if (end <= start) return 0;
  if (step == 0) return end - start;  // a step of 0 plays one byte over and over: as many times
  return (end - start + step - 1) / step;
}

constexpr std::uint64_t kMillisecondsPerSecond = 1000;

}  // namespace

bool DacStreams::PlaysDac(const Stream& stream) {
  return stream.chip == vgm::kYm2612 && stream.port == vgm::kDacPort && stream.reg == kDacDataRegister &&
         stream.bank == vgm::kYm2612PcmBank;
}

std::optional<std::uint64_t> DacStreams::Command(const std::uint8_t* command, std::uint64_t now,
                                                 const vgm::PcmBank& bank) {
  if (!streams_) streams_ = std::make_unique<std::array<Stream, 256>>();
  const std::uint8_t id = command[1];
  if (command[0] == vgm::kStreamStop && id == vgm::kAllStreams) {
    if (dac_) Stop(*dac_);
    return std::nullopt;
  }
  Stream& stream = (*streams_)[id];
  if (command[0] == vgm::kStreamSetUp) {
    stream.set_up = true;
    stream.chip = vgm::StreamChip(command[2]);
    stream.port = command[3];
    stream.reg = command[4];
  }
  if (!stream.set_up) return std::nullopt;  // a stream never set up has nowhere to write
  std::optional<std::uint64_t> started;
  switch (command[0]) {
    case vgm::kStreamData:
      stream.bank = command[2];
      stream.step = command[3];
      stream.base = command[4];
      break;
    case vgm::kStreamRate:
      SetRate(stream, Le32(command + 2));
      if (&stream == dac_) Anchor(stream, now);
      break;
    case vgm::kStreamStart: {
      const std::uint32_t offset = Le32(command + 2);
      const std::uint8_t mode = command[6];
      const std::uint32_t length = Le32(command + 7);
      if (offset != vgm::kSameOffset) stream.start = std::uint64_t{offset} + stream.base;
      switch (mode & vgm::kLengthModeMask) {
        case vgm::kLengthKept: break;
        case vgm::kLengthCommands: stream.length = length; break;
        case vgm::kLengthMilliseconds: stream.length = std::uint64_t{length} * stream.rate / kMillisecondsPerSecond; break;
        case vgm::kLengthToEnd: stream.length = BytesBefore(bank.size, stream.start, stream.step); break;
      }
      stream.reverse = (mode & vgm::kStartReverse) != 0;
      stream.loop = (mode & vgm::kStartLoop) != 0;
      if (PlaysDac(stream)) started = Start(stream, now);
      break;
    }
    case vgm::kStreamFastStart: {
      const std::uint32_t block = Le16(command + 2);
      const std::uint8_t flags = command[4];
      if (!PlaysDac(stream)) break;
      if (block >= bank.blocks.size()) {
        ++missing_blocks_;
        Stop(stream);  // what it played before is replaced by nothing
        break;
      }
      stream.start = bank.blocks[block].start + stream.base;
      stream.length = BytesBefore(bank.blocks[block].start + bank.blocks[block].size, stream.start, stream.step);
      stream.reverse = (flags & vgm::kFastReverse) != 0;
      stream.loop = (flags & vgm::kFastLoop) != 0;
      started = Start(stream, now);
      break;
    }
    case vgm::kStreamStop:
      Stop(stream);
      break;
    default:
      break;
  }
  // A set-up or a change of bank may move the stream playing the DAC away from it.
  if (&stream == dac_ && !PlaysDac(stream)) Stop(stream);
  if (!PlaysDac(stream) && stream.chip != vgm::kNoChip) ++skipped_[stream.chip];
  return started;
}

std::optional<std::uint64_t> DacStreams::Start(Stream& stream, std::uint64_t now) {
  if (dac_) Stop(*dac_);
  if (stream.length == 0) return std::nullopt;
  dac_ = &stream;
  stream.at = 0;
  stream.due = kNever;
  Anchor(stream, now);
  return stream.start;
}

void DacStreams::SetRate(Stream& stream, std::uint32_t rate) {
  stream.rate = rate;
  if (rate == 0) return;
  // A slow stream counts samples per byte, a fast one bytes per sample.
  const bool slow = rate <= kSampleRate;
  stream.denominator = slow ? rate : kSampleRate;
  const std::uint32_t numerator = slow ? kSampleRate : rate;
  stream.step_whole = numerator / stream.denominator;
  stream.step_part = numerator % stream.denominator;
}

void DacStreams::Anchor(Stream& stream, std::uint64_t now) {
  // The byte that was due keeps its time; the new rate counts from it.
  stream.origin = stream.due != kNever ? std::max(stream.due, now) : now;
  stream.whole = 0;
  stream.part = 0;
  stream.due = stream.rate != 0 ? stream.origin : kNever;
}

void DacStreams::Stop(Stream& stream) {
  stream.due = kNever;
  if (&stream == dac_) dac_ = nullptr;
}

}  // namespace korvane
