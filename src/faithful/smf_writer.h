// A Standard MIDI File of format 1 written from tracks of timed events: the faithful conversion's output.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "midi/midi_messages.h"

namespace korvane::faithful {

// Meta event types used.
using midi::kMetaInstrumentName;
using midi::kMetaMarker;
using midi::kMetaTempo;
using midi::kMetaText;
using midi::kMetaTimeSignature;
using midi::kMetaTrackName;

// One track chunk's events, appended at non-decreasing absolute ticks; each event carries its
// own status byte (no running status), so every event reads alone.
class SmfTrack {
 public:
  // A channel event: status 0x80-0xEF, then one data byte for program change and channel
  // pressure (0xC0-0xDF) or two for the rest. `tick` before the last event's is taken as it.
  void Channel(std::uint64_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0) {
    const std::uint64_t delta = tick > tick_ ? tick - tick_ : 0;
    if (delta >= 0x80 || bytes_.size() - size_ < kLongestShortEvent) [[unlikely]] return LongChannel(tick, status, data1, data2);
    // Most events: a delta of a frame or less, written into room made ahead, one check for all.
    tick_ = tick > tick_ ? tick : tick_;
    std::uint8_t* out = bytes_.data() + size_;
    out[0] = static_cast<std::uint8_t>(delta);
    out[1] = status;
    out[2] = data1 & 0x7F;
    out[3] = data2 & 0x7F;
    const std::uint8_t kind = status & 0xF0;
    size_ += kind != 0xC0 && kind != 0xD0 ? 4 : 3;
    ++events_;
  }
  // A meta event FF type length data; text longer than a meta event should be is cut to 4 KiB.
  void Meta(std::uint64_t tick, std::uint8_t type, std::string_view data);
  // Makes room for about `bytes` bytes of events.
  void Reserve(std::size_t bytes) {
    if (bytes > bytes_.size()) bytes_.resize(bytes);
  }
  // FF 2F 00 at `tick` (or the last event's tick, if later). Nothing may follow.
  void End(std::uint64_t tick);

  std::span<const std::uint8_t> bytes() const { return {bytes_.data(), size_}; }
  std::uint64_t events() const { return events_; }
  std::uint64_t last_tick() const { return tick_; }

 private:
  static constexpr std::size_t kLongestShortEvent = 4;  // a delta below 0x80, status, two data bytes

  void LongChannel(std::uint64_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
  void Delta(std::uint64_t tick);
  // Where the next `count` bytes go; they count once written, by moving size_.
  std::uint8_t* Room(std::size_t count);
  void Put(std::initializer_list<std::uint8_t> bytes);
  void PutVariableLength(std::uint32_t value);

  std::vector<std::uint8_t> bytes_;  // the events in [0, size_); the rest is room made ahead
  std::size_t size_ = 0;
  std::uint64_t tick_ = 0;
  std::uint64_t events_ = 0;
};

// MThd (length 6, format 1, the tracks' count, `division` ticks per quarter note), then each
// track as MTrk, length, events. At most 65,535 tracks, each already ended.
std::vector<std::uint8_t> BuildSmfFile(std::uint16_t division, const std::vector<SmfTrack>& tracks);

}  // namespace korvane::faithful
