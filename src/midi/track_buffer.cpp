#include "midi/track_buffer.h"

#include <algorithm>

#include "midi/midi_messages.h"

namespace korvane {

namespace {

using midi::kMetaEndOfTrack;
using midi::kMetaEvent;
using midi::kMetaText;

constexpr std::size_t kLongestEvent = 4;           // delta below 0x80, status, two data bytes

bool IsProgramChange(std::uint8_t status) { return (status & 0xF0) == 0xC0; }

}  // namespace

std::uint8_t* PutVariableLength(std::uint8_t* out, std::uint32_t value) {
  std::uint8_t groups[kLongestVariableLength];
  int count = 0;
  do {
    groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) *out++ = groups[--count] | 0x80;
  *out++ = groups[0];
  return out;
}

void TrackBuffer::AppendEvent(std::uint64_t Delta, std::uint8_t Status, std::uint8_t Data1,
                              std::uint8_t Data2) {
  if (Delta >= 0x80) [[unlikely]] AppendLongDelta(Delta);
  std::uint8_t* out = Room(kLongestEvent);
  if (Delta < 0x80) *out++ = static_cast<std::uint8_t>(Delta);
  *out++ = Status;
  *out++ = Data1;
  if (!IsProgramChange(Status)) *out++ = Data2;
  size_ = static_cast<std::size_t>(out - bytes_.data());
  ++events_;
  if (size_ >= spill_at_) Spill();
}

void TrackBuffer::Grow(std::size_t count) {
  // Doubling, as a vector's own growth does; the new room is zeroed once here, not per event.
  bytes_.resize(std::max({bytes_.size() * 2, size_ + count, std::size_t{4096}}));
}

void TrackBuffer::Spill() {
  if (!failure_) {
    if (size() > kMaxTrackBytes) {
      failure_ = "the MIDI track would be more than " + std::to_string(kMaxTrackBytes) +
                 " bytes, more than a MIDI file can hold (4 GiB)";
    } else if (auto written = sink_->Write(bytes()); !written) {
      failure_ = written.error().cause;
    }
  }
  spilled_ += size_;
  size_ = 0;
}

Result<void> TrackBuffer::Flush(const std::string& file) {
  if (sink_ && size_ != 0) Spill();
  if (failure_) return Error{file, *failure_};
  return {};
}

void TrackBuffer::AppendLongDelta(std::uint64_t Delta) {
  // A run of more frames than a delta time can hold (over 51 days of silence) still keeps
  // its time: players skip empty text events, and their deltas add up to the whole gap.
  while (Delta > kMaxVariableLength) {
    AppendDelta(static_cast<std::uint32_t>(kMaxVariableLength));
    Append(kMetaEvent, kMetaText, 0x00);
    Delta -= kMaxVariableLength;
  }
  AppendDelta(static_cast<std::uint32_t>(Delta));
}

void TrackBuffer::AppendDelta(std::uint32_t delta) {
  std::uint8_t* out = Room(kLongestVariableLength);
  size_ = static_cast<std::size_t>(PutVariableLength(out, delta) - bytes_.data());
}

void TrackBuffer::AppendEndOfTrack() {
  AppendDelta(0);
  Append(kMetaEvent, kMetaEndOfTrack, 0x00);
}

void TrackBuffer::Append(std::uint8_t type, std::uint8_t meta, std::uint8_t length) {
  std::uint8_t* out = Room(3);
  out[0] = type;
  out[1] = meta;
  out[2] = length;
  size_ += 3;
}

}  // namespace korvane
