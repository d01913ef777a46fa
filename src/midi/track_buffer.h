// The event bytes of the MIDI file's one track while a conversion produces them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/result.h"

namespace korvane {

// Largest delta time a variable-length quantity of four bytes holds.
inline constexpr std::uint64_t kMaxVariableLength = 0x0FFFFFFF;

// Writes `value` (at most kMaxVariableLength) at `out`, which has room for kLongestVariableLength
// bytes, as a Standard MIDI File variable-length quantity: 7-bit groups, most significant first,
// bit 7 set on all bytes but the last. Returns the end of what it wrote.
inline constexpr std::size_t kLongestVariableLength = 5;  // any 32-bit value
std::uint8_t* PutVariableLength(std::uint8_t* out, std::uint32_t value);

// The track length field has 32 bits.
inline constexpr std::uint64_t kMaxTrackBytes = 0xFFFFFFFF;

// Where a track's bytes go while they are made, so that a long track is never held whole.
class TrackSink {
 public:
  virtual ~TrackSink() = default;
  virtual Result<void> Write(std::span<const std::uint8_t> bytes) = 0;
};

// The track chunk's data: events one after another, each with its own status byte.
class TrackBuffer {
 public:
  // Forgets every event and any sink; the next conversion starts from an empty track.
  void Clear() {
    size_ = 0;
    events_ = 0;
    sink_ = nullptr;
    spill_at_ = SIZE_MAX;
    spilled_ = 0;
    failure_.reset();
  }

  // From now on, hands the bytes to `sink` whenever `every` bytes are held. A sink's failure, or
  // a track growing past kMaxTrackBytes, is kept for Flush to return; the bytes made after it
  // are dropped, so memory stays bounded whatever the log.
  void SpillTo(TrackSink& sink, std::size_t every) {
    sink_ = &sink;
    spill_at_ = every;
  }

  // Hands what is held to the sink; the first failure of any spill so far, naming `file`.
  Result<void> Flush(const std::string& file);

  // Appends one event: `Delta` ticks (frames), then Status, Data1 and, except for a program
  // change (0xC0-0xCF), Data2. A delta beyond what four bytes hold is carried exactly by empty
  // text meta events (FF 01 00) of the largest delta in front of the event.
  void AppendEvent(std::uint64_t Delta, std::uint8_t Status, std::uint8_t Data1, std::uint8_t Data2);

  // Appends the end-of-track event 00 FF 2F 00.
  void AppendEndOfTrack();

  // The bytes held: all of the track unless it spills.
  std::span<const std::uint8_t> bytes() const { return {bytes_.data(), size_}; }
  // Bytes of the whole track so far, spilled or held.
  std::uint64_t size() const { return spilled_ + size_; }
  // Channel events appended since the last Clear (meta events not counted).
  std::uint64_t events() const { return events_; }

 private:
  // Where the next `count` bytes go (a handful): room is made ahead, so that an
  // event is written with one check instead of one per byte.
  std::uint8_t* Room(std::size_t count) {
    if (bytes_.size() - size_ < count) [[unlikely]] Grow(count);
    return bytes_.data() + size_;
  }
  void Grow(std::size_t count);
  void AppendLongDelta(std::uint64_t Delta);
  void AppendDelta(std::uint32_t delta);
  void Append(std::uint8_t type, std::uint8_t meta, std::uint8_t length);
  void Spill();

  std::vector<std::uint8_t> bytes_;  // room: the track is its first size_ bytes
  std::size_t size_ = 0;
  std::uint64_t events_ = 0;
  TrackSink* sink_ = nullptr;
  std::size_t spill_at_ = SIZE_MAX;
  std::uint64_t spilled_ = 0;
  std::optional<std::string> failure_;  // the cause
};

}  // namespace korvane
