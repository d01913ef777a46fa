#include "midi/track_writer.h"

#include <algorithm>

#include "midi/midi_messages.h"

namespace korvane {

namespace {

using midi::kMetaEndOfTrack;
using midi::kMetaEvent;
using midi::kMetaText;

constexpr std::size_t kFirstRoom = 4096;
// The room never grows past the longest track by more than the most one append asks for, so
// that a track refused for its length holds no more than that.
constexpr std::size_t kLongestAppend = 2 + kLongestVariableLength + kMaxMetaText;
constexpr char kTooLong[] = "the MIDI track would be longer than 4294967295 bytes, the most a MIDI file can hold (4 GiB)";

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

void TrackWriter::Clear() {
  size_ = 0;
  tick_ = 0;
  events_ = 0;
  meta_events_ = 0;
  sink_ = nullptr;
  spill_at_ = SIZE_MAX;
  spilled_ = 0;
  failure_.reset();
}

void TrackWriter::Grow(std::size_t count) {
  if (size() > kMaxTrackBytes) {
    // Refused already; what comes after is dropped, and the room stays as it is.
    if (!failure_) failure_ = kTooLong;
    Drop();
    if (bytes_.size() >= count) return;
  }
  // Doubling, as a vector's own growth does, but only the track's bytes move: the room past
  // them, never written, stays untouched.
  const std::size_t wanted = std::max({bytes_.size() * 2, size_ + count, kFirstRoom});
  decltype(bytes_) grown;
  grown.resize(std::min<std::uint64_t>(wanted, kMaxTrackBytes + kLongestAppend));
  std::copy_n(bytes_.data(), size_, grown.data());
  bytes_.swap(grown);
}

void TrackWriter::Drop() {
  spilled_ += size_;
  size_ = 0;
}

void TrackWriter::Spill() {
  if (!failure_) {
    if (size() > kMaxTrackBytes) {
      failure_ = kTooLong;
    } else if (auto written = sink_->Write(bytes()); !written) {
      failure_ = written.error().cause;
    }
  }
  Drop();
}

Result<void> TrackWriter::Flush(const std::string& file) {
  if (sink_ && size_ != 0) Spill();
  if (!failure_ && size() > kMaxTrackBytes) failure_ = kTooLong;
  if (failure_) return Error{file, *failure_};
  return {};
}

void TrackWriter::AppendLongDelta(std::uint64_t delta) {
  // A run of more ticks than a delta time can hold (over 51 days of frames) still keeps its
  // time: players skip empty text events, and their deltas add up to the whole gap.
  while (delta > kMaxVariableLength) {
    AppendDelta(static_cast<std::uint32_t>(kMaxVariableLength));
    const std::uint8_t filler[] = {kMetaEvent, kMetaText, 0x00};
    Put(filler);
    delta -= kMaxVariableLength;
  }
  AppendDelta(static_cast<std::uint32_t>(delta));
}

void TrackWriter::AppendDelta(std::uint32_t delta) {
  std::uint8_t* out = Room(kLongestVariableLength);
  size_ = static_cast<std::size_t>(PutVariableLength(out, delta) - bytes_.data());
}

void TrackWriter::Put(std::span<const std::uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), Room(bytes.size()));
  size_ += bytes.size();
}

void TrackWriter::AppendMetaAt(std::uint64_t tick, std::uint8_t type, std::string_view data) {
  data = data.substr(0, kMaxMetaText);
  const std::uint64_t delta = DeltaTo(tick);
  AppendLongDelta(delta);
  const std::uint8_t head[] = {kMetaEvent, type};
  Put(head);
  AppendDelta(static_cast<std::uint32_t>(data.size()));
  Put(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  tick_ += delta;
  ++meta_events_;
  if (size_ >= spill_at_) Spill();
}

void TrackWriter::AppendEndOfTrackAt(std::uint64_t tick) {
  const std::uint64_t delta = DeltaTo(tick);
  AppendLongDelta(delta);
  const std::uint8_t end[] = {kMetaEvent, kMetaEndOfTrack, 0x00};
  Put(end);
  tick_ += delta;
  ++meta_events_;
  if (size_ >= spill_at_) Spill();
}

}  // namespace korvane
