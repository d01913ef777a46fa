#include "midi/track_buffer.h"

namespace korvane {

namespace {

constexpr std::uint8_t kMetaEvent = 0xFF;
constexpr std::uint8_t kMetaText = 0x01;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;

bool IsProgramChange(std::uint8_t status) { return (status & 0xF0) == 0xC0; }

}  // namespace

void AppendVariableLength(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  if (value < 0x80) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    return;
  }
  std::uint8_t groups[5];  // room for any 32-bit value, though callers keep to four groups
  int count = 0;
  do {
    groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) bytes.push_back(groups[--count] | 0x80);
  bytes.push_back(groups[0]);
}

void TrackBuffer::AppendEvent(std::uint64_t Delta, std::uint8_t Status, std::uint8_t Data1,
                              std::uint8_t Data2) {
  if (Delta < 0x80) {
    bytes_.push_back(static_cast<std::uint8_t>(Delta));
  } else {
    AppendLongDelta(Delta);
  }
  ++events_;
  bytes_.push_back(Status);
  bytes_.push_back(Data1);
  if (!IsProgramChange(Status)) bytes_.push_back(Data2);
  if (bytes_.size() >= spill_at_) Spill();
}

void TrackBuffer::Spill() {
  if (!failure_) {
    if (size() > kMaxTrackBytes) {
      failure_ = "the MIDI track would be more than " + std::to_string(kMaxTrackBytes) +
                 " bytes, more than a MIDI file can hold (4 GiB)";
    } else if (auto written = sink_->Write(bytes_); !written) {
      failure_ = written.error().cause;
    }
  }
  spilled_ += bytes_.size();
  bytes_.clear();
}

Result<void> TrackBuffer::Flush(const std::string& file) {
  if (sink_ && !bytes_.empty()) Spill();
  if (failure_) return Error{file, *failure_};
  return {};
}

void TrackBuffer::AppendLongDelta(std::uint64_t Delta) {
  // A run of more frames than a delta time can hold (over 51 days of silence) still keeps
  // its time: players skip empty text events, and their deltas add up to the whole gap.
  while (Delta > kMaxVariableLength) {
    AppendVariableLength(bytes_, static_cast<std::uint32_t>(kMaxVariableLength));
    Append(kMetaEvent, kMetaText, 0x00);
    Delta -= kMaxVariableLength;
  }
  AppendVariableLength(bytes_, static_cast<std::uint32_t>(Delta));
}

void TrackBuffer::AppendEndOfTrack() {
  bytes_.push_back(0x00);
  Append(kMetaEvent, kMetaEndOfTrack, 0x00);
}

void TrackBuffer::Append(std::uint8_t type, std::uint8_t meta, std::uint8_t length) {
  bytes_.push_back(type);
  bytes_.push_back(meta);
  bytes_.push_back(length);
}

}  // namespace korvane
