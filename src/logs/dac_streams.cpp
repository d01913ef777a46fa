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

// Wide enough for a count of plays times a rate.
__extension__ using Wide = unsigned __int128;

}  // namespace

// ---- A play's schedule, in closed form

std::uint64_t DacPlay::PlaysLeft() const {
  if (loop) return kNever;
  if (slow()) return length - at;
  // A fast play's place after i more plays is at + (part + i * rate) / denominator, past the
  // last byte first after `first` plays; the last byte plays once more unless the play before
  // that one was it.
  const Wide need = Wide{length - at} * denominator - part;
  const std::uint64_t first = static_cast<std::uint64_t>((need + rate - 1) / rate);
  const std::uint64_t before = at + static_cast<std::uint64_t>((Wide{part} + Wide{first - 1} * rate) / denominator);
  return first + (before != length - 1);
}

std::uint64_t DacPlay::PlaysBefore(std::uint64_t sample) const {
  if (due == kNever || sample <= due) return 0;
  std::uint64_t plays = 0;
  if (slow()) {
    // Play i is due at origin + ceil((whole * rate + part + i * kSampleRate) / rate).
    const Wide reach = Wide{sample - origin - 1} * rate - (Wide{whole} * rate + part);
    plays = static_cast<std::uint64_t>(std::min<Wide>(reach / kSampleRate + 1, kNever));
  } else {
    plays = sample - due;  // one a sample
  }
  return std::min(plays, PlaysLeft());
}

void DacPlay::Skip(std::uint64_t plays) {
  if (plays == 0) return;
  if (plays >= PlaysLeft()) {
    due = kNever;
    return;
  }
  const Wide parts = Wide{part} + Wide{plays} * step_part;
  part = static_cast<std::uint32_t>(parts % denominator);
  const Wide moved = Wide{plays} * step_whole + parts / denominator;
  if (slow()) {
    whole += static_cast<std::uint64_t>(moved);
    due = origin + whole + (part != 0);
  } else {
    due += plays;
  }
  const Wide next = Wide{at} + (slow() ? Wide{plays} : moved);
  if (loop) {
    at = static_cast<std::uint64_t>(next % length);
  } else {
    at = next < length ? static_cast<std::uint64_t>(next) : length - 1;  // a fast play's last byte, still to come
  }
}

void DacPlay::SetRate(std::uint32_t hz) {
  rate = hz;
  if (hz == 0) return;
  // A slow stream counts samples per byte, a fast one bytes per sample.
  denominator = slow() ? hz : kSampleRate;
  const std::uint32_t numerator = slow() ? kSampleRate : hz;
  step_whole = numerator / denominator;
  step_part = numerator % denominator;
}

void DacPlay::Anchor(std::uint64_t now) {
  origin = due != kNever ? std::max(due, now) : now;
  whole = 0;
  part = 0;
  due = rate != 0 ? origin : kNever;
}

// ---- The streams

bool DacStreams::PlaysDac(const Stream& stream) {
  return stream.chip == vgm::kYm2612 && stream.port == vgm::kDacPort && stream.reg == kDacDataRegister &&
         stream.bank == vgm::kYm2612PcmBank;
}

const DacPlay* DacStreams::dac_play(std::uint8_t id) const {
  if (!streams_) return nullptr;
  const Stream& stream = (*streams_)[id];
  return stream.on_dac ? &stream.play : nullptr;
}

std::uint64_t DacStreams::next_due() const {
  std::uint64_t due = kNever;
  for (const Stream* stream : dac_) due = std::min(due, stream->play.due);
  return due;
}

std::uint8_t DacStreams::PlayDue(std::span<const std::uint8_t> kept) {
  std::size_t first = 0;
  for (std::size_t i = 1; i < dac_.size(); ++i)
    if (dac_[i]->play.due < dac_[first]->play.due) first = i;
  DacPlay& play = dac_[first]->play;
  const std::uint8_t byte = play.Next(kept);
  if (play.due == kNever) Drop(first);
  return byte;
}

std::uint64_t DacStreams::PlaysBefore(std::uint64_t sample) const {
  std::uint64_t plays = 0;
  for (const Stream* stream : dac_) plays += std::min(stream->play.PlaysBefore(sample), kNever - plays);
  return plays;
}

void DacStreams::Pass(std::uint64_t sample) {
  for (std::size_t i = dac_.size(); i-- != 0;) {
    DacPlay& play = dac_[i]->play;
    const std::uint64_t plays = play.PlaysBefore(sample);
    if (plays == 0) continue;  // a stream with no rate yet waits on the DAC for one
    play.Skip(plays);
    if (play.due == kNever) Drop(i);
  }
}

std::uint64_t DacStreams::CutSample(std::uint64_t plays) const {
  if (PlaysBefore(kNever) <= plays) return kNever;
  if (dac_.size() == 1) {
    DacPlay cut = dac_.front()->play;
    cut.Skip(plays);
    return cut.due;
  }
  // The streams' plays before a sample only grow with it: the last sample with no more than
  // `plays` before it is where the next one falls.
  std::uint64_t low = 0, high = kNever;
  while (high - low > 1) {
    const std::uint64_t middle = low + (high - low) / 2;
    (PlaysBefore(middle) > plays ? high : low) = middle;
  }
  return low;
}

std::optional<DacStreams::Started> DacStreams::Command(const std::uint8_t* command, std::uint64_t now,
                                                       const vgm::PcmBank& bank) {
  if (!streams_) {
    streams_ = std::make_unique<std::array<Stream, 256>>();
    for (std::size_t id = 0; id < streams_->size(); ++id) (*streams_)[id].id = static_cast<std::uint8_t>(id);
  }
  changed_.clear();
  const std::uint8_t id = command[1];
  if (command[0] == vgm::kStreamStop && id == vgm::kAllStreams) {
    while (!dac_.empty()) {
      changed_.push_back(dac_.back()->id);
      Stop(*dac_.back());
    }
    return std::nullopt;
  }
  Stream& stream = (*streams_)[id];
  const bool was_on_dac = stream.on_dac;
  if (command[0] == vgm::kStreamSetUp) {
    stream.set_up = true;
    stream.chip = vgm::StreamChip(command[2]);
    stream.port = command[3];
    stream.reg = command[4];
  }
  if (!stream.set_up) return std::nullopt;  // a stream never set up has nowhere to write
  std::optional<Started> started;
  switch (command[0]) {
    case vgm::kStreamData:
      stream.bank = command[2];
      stream.play.step = command[3];
      stream.base = command[4];
      break;
    case vgm::kStreamRate:
      stream.play.SetRate(Le32(command + 2));
      if (stream.on_dac) stream.play.Anchor(now);
      break;
    case vgm::kStreamStart: {
      const std::uint32_t offset = Le32(command + 2);
      const std::uint8_t mode = command[6];
      const std::uint32_t length = Le32(command + 7);
      if (offset != vgm::kSameOffset) stream.play.start = std::uint64_t{offset} + stream.base;
      switch (mode & vgm::kLengthModeMask) {
        case vgm::kLengthKept: break;
        case vgm::kLengthCommands: stream.play.length = length; break;
        case vgm::kLengthMilliseconds: stream.play.length = std::uint64_t{length} * stream.play.rate / kMillisecondsPerSecond; break;
        case vgm::kLengthToEnd: stream.play.length = BytesBefore(bank.size, stream.play.start, stream.play.step); break;
      }
      stream.play.reverse = (mode & vgm::kStartReverse) != 0;
      stream.play.loop = (mode & vgm::kStartLoop) != 0;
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
      stream.play.start = bank.blocks[block].start + stream.base;
      stream.play.length = BytesBefore(bank.blocks[block].start + bank.blocks[block].size, stream.play.start, stream.play.step);
      stream.play.reverse = (flags & vgm::kFastReverse) != 0;
      stream.play.loop = (flags & vgm::kFastLoop) != 0;
      started = Start(stream, now);
      break;
    }
    case vgm::kStreamStop:
      Stop(stream);
      break;
    default:
      break;
  }
  // A set-up or a change of bank may move a stream playing the DAC away from it.
  if (stream.on_dac && !PlaysDac(stream)) Stop(stream);
  if (!PlaysDac(stream) && stream.chip != vgm::kNoChip) ++skipped_[stream.chip];
  if (was_on_dac || stream.on_dac) changed_.push_back(id);
  return started;
}

std::optional<DacStreams::Started> DacStreams::Start(Stream& stream, std::uint64_t now) {
  Stop(stream);
  if (stream.play.length == 0) return std::nullopt;
  stream.play.at = 0;
  stream.play.Anchor(now);  // with no rate yet, it waits on the DAC for one
  stream.on_dac = true;
  dac_.push_back(&stream);
  return Started{stream.play.start, stream.play.rate};
}

void DacStreams::Stop(Stream& stream) {
  stream.play.due = kNever;
  if (!stream.on_dac) return;
  Drop(static_cast<std::size_t>(std::find(dac_.begin(), dac_.end(), &stream) - dac_.begin()));
}

void DacStreams::Drop(std::size_t at) {
  dac_[at]->on_dac = false;
  dac_.erase(dac_.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace korvane
