// The event bytes of one MIDI track while a conversion makes them, held or handed on in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// Longest text a meta event is given; a longer one is cut.
inline constexpr std::size_t kMaxMetaText = 4096;

// Where a track's bytes go while they are made, so that a long track is never held whole.
class TrackSink {
 public:
  virtual ~TrackSink() = default;
  virtual Result<void> Write(std::span<const std::uint8_t> bytes) = 0;
};

// How a conversion lays out channel messages: which take one data byte, which bits of a data
// byte are kept.
struct EventRule {
  std::uint16_t one_data_byte = 0;  // bit n set: the statuses n0-nF take one data byte
  std::uint8_t data_bits = 0xFF;
};

// The classic file's layout: a program change (C0-CF) has one data byte, every other status
// two, and the data bytes are written as given.
inline constexpr EventRule kClassicEvents{1u << 0xC, 0xFF};
// The MIDI standard's: program change and channel pressure (C0-DF) have one data byte, and a
// data byte keeps its low 7 bits, so that no value can pass for a status.
inline constexpr EventRule kStandardEvents{1u << 0xC | 1u << 0xD, 0x7F};

// A track chunk's data: events one after another, each with its own status byte (no running
// status), so that every event reads alone. Time is counted in ticks, either as each event's
// delta (AppendEvent) or as absolute ticks that never go back (the ...At forms: a tick before
// the last event's is taken as it).
class TrackWriter {
 public:
  explicit TrackWriter(EventRule rule = kClassicEvents) : rule_(rule) {}

  // Forgets every event and any sink, keeping the room; the next conversion starts from an
  // empty track.
  void Clear();

  // From now on, hands the bytes to `sink` whenever `every` bytes are held. A sink's failure is
  // kept for Flush to return; the bytes made after it are dropped, so memory stays bounded
  // whatever the log.
  void SpillTo(TrackSink& sink, std::size_t every) {
    sink_ = &sink;
    spill_at_ = every;
  }

  // Hands what is held to the sink, if any. Fails, naming `file`, with the first failure of any
  // spill so far, or when the track is longer than kMaxTrackBytes (found the moment it grows
  // past them: the bytes after that are dropped).
  Result<void> Flush(const std::string& file);

  // Appends one channel event: `Delta` ticks, then Status (0x80-0xEF), Data1 and, unless the
  // rule gives the status one data byte, Data2. A delta beyond what four bytes hold is carried
  // exactly by empty text meta events (FF 01 00) of the largest delta in front of the event.
  void AppendEvent(std::uint64_t Delta, std::uint8_t Status, std::uint8_t Data1, std::uint8_t Data2) {
    if (Delta >= 0x80) [[unlikely]] AppendLongDelta(Delta);
    // Most events: a delta of a frame or less, written into room made ahead, one check for all.
    std::uint8_t* out = Room(kLongestEvent);
    if (Delta < 0x80) *out++ = static_cast<std::uint8_t>(Delta);
    *out++ = Status;
    *out++ = Data1 & rule_.data_bits;
    if (!(rule_.one_data_byte >> (Status >> 4) & 1)) *out++ = Data2 & rule_.data_bits;
    size_ = static_cast<std::size_t>(out - bytes_.data());
    tick_ += Delta;
    ++events_;
    if (size_ >= spill_at_) [[unlikely]] Spill();
  }
  // The same at the absolute `tick`.
  void AppendEventAt(std::uint64_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0) {
    AppendEvent(DeltaTo(tick), status, data1, data2);
  }

  // A meta event FF type length data at `tick`; data longer than kMaxMetaText is cut there.
  void AppendMetaAt(std::uint64_t tick, std::uint8_t type, std::string_view data);

  // Appends the end-of-track event with delta 0: 00 FF 2F 00. Nothing may follow.
  void AppendEndOfTrack() { AppendEndOfTrackAt(tick_); }
  // The end-of-track event FF 2F 00 at `tick`.
  void AppendEndOfTrackAt(std::uint64_t tick);

  // Makes room for about `bytes` bytes of events.
  void Reserve(std::size_t bytes) {
    if (bytes > bytes_.size()) bytes_.resize(bytes);
  }

  // The bytes held: all of the track unless it spills.
  std::span<const std::uint8_t> bytes() const { return {bytes_.data(), size_}; }
  // Bytes of the whole track so far, spilled or held.
  std::uint64_t size() const { return spilled_ + size_; }
  // Channel events appended since the last Clear.
  std::uint64_t events() const { return events_; }
  // Meta events appended since the last Clear, the end of track included; not the empty texts
  // that carry a long delta.
  std::uint64_t meta_events() const { return meta_events_; }

 private:
  static constexpr std::size_t kLongestEvent = 4;  // a delta below 0x80, status, two data bytes

  std::uint64_t DeltaTo(std::uint64_t tick) const { return tick > tick_ ? tick - tick_ : 0; }
  // Where the next `count` bytes go (a handful): room is made ahead, so that an event is
  // written with one check instead of one per byte. They count once size_ moves past them.
  std::uint8_t* Room(std::size_t count) {
    if (bytes_.size() - size_ < count) [[unlikely]] Grow(count);
    return bytes_.data() + size_;
  }
  void Grow(std::size_t count);
  void AppendLongDelta(std::uint64_t delta);
  void AppendDelta(std::uint32_t delta);
  void Put(std::span<const std::uint8_t> bytes);
  void Spill();
  void Drop();

  // Room the track has not reached yet is left unwritten, so a generous Reserve costs address
  // space, not memory: the pages come in as events reach them.
  struct Unfilled : std::allocator<std::uint8_t> {
    template <typename U>
    struct rebind {
      using other = Unfilled;
    };
    void construct(std::uint8_t*) {}
  };

  EventRule rule_;
  std::vector<std::uint8_t, Unfilled> bytes_;  // room: the track is its first size_ bytes
  std::size_t size_ = 0;
  std::uint64_t tick_ = 0;           // of the last event
  std::uint64_t events_ = 0;
  std::uint64_t meta_events_ = 0;
  TrackSink* sink_ = nullptr;
  std::size_t spill_at_ = SIZE_MAX;
  std::uint64_t spilled_ = 0;           // bytes handed to the sink, or dropped
  std::optional<std::string> failure_;  // the cause
};

}  // namespace korvane
