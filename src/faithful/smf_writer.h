// A Standard MIDI File of format 1 written from tracks of timed events: the faithful conversion's output.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvane::faithful {

// Meta event types used.
inline constexpr std::uint8_t kMetaText = 0x01;
inline constexpr std::uint8_t kMetaTrackName = 0x03;
inline constexpr std::uint8_t kMetaInstrumentName = 0x04;
inline constexpr std::uint8_t kMetaMarker = 0x06;
inline constexpr std::uint8_t kMetaTempo = 0x51;
inline constexpr std::uint8_t kMetaTimeSignature = 0x58;

// One track chunk's events, appended at non-decreasing absolute ticks; each event carries its
// own status byte (no running status), so every event reads alone.
class SmfTrack {
 public:
  // A channel event: status 0x80-0xEF, then one data byte for program change and channel
  // pressure (0xC0-0xDF) or two for the rest. `tick` before the last event's is taken as it.
  void Channel(std::uint64_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0);
  // A meta event FF type length data; text longer than a meta event should be is cut to 4 KiB.
  void Meta(std::uint64_t tick, std::uint8_t type, std::string_view data);
  // Makes room for about `bytes` bytes of events.
  void Reserve(std::size_t bytes) { bytes_.reserve(bytes); }
  // FF 2F 00 at `tick` (or the last event's tick, if later). Nothing may follow.
  void End(std::uint64_t tick);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::uint64_t events() const { return events_; }
  std::uint64_t last_tick() const { return tick_; }

 private:
  void Delta(std::uint64_t tick);

  std::vector<std::uint8_t> bytes_;
  std::uint64_t tick_ = 0;
  std::uint64_t events_ = 0;
};

// MThd (length 6, format 1, the tracks' count, `division` ticks per quarter note), then each
// track as MTrk, length, events. At most 65,535 tracks, each already ended.
std::vector<std::uint8_t> BuildSmfFile(std::uint16_t division, const std::vector<SmfTrack>& tracks);

}  // namespace korvane::faithful
