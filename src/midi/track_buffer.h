// The event bytes of the MIDI file's one track while a conversion produces them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvane {

// Largest delta time a variable-length quantity of four bytes holds.
inline constexpr std::uint64_t kMaxVariableLength = 0x0FFFFFFF;

// Appends `value` (at most kMaxVariableLength) as a Standard MIDI File variable-length quantity:
// 7-bit groups, most significant first, bit 7 set on all bytes but the last.
void AppendVariableLength(std::vector<std::uint8_t>& bytes, std::uint32_t value);

// The track chunk's data: events one after another, each with its own status byte.
class TrackBuffer {
 public:
  // Forgets every event; the next conversion starts from an empty track.
  void Clear() {
    bytes_.clear();
    events_ = 0;
  }

  // Appends one event: `Delta` ticks (frames), then Status, Data1 and, except for a program
  // change (0xC0-0xCF), Data2. A delta beyond what four bytes hold is carried exactly by empty
  // text meta events (FF 01 00) of the largest delta in front of the event.
  void AppendEvent(std::uint64_t Delta, std::uint8_t Status, std::uint8_t Data1, std::uint8_t Data2);

  // Appends the end-of-track event 00 FF 2F 00.
  void AppendEndOfTrack();

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  // Channel events appended since the last Clear (meta events not counted).
  std::uint64_t events() const { return events_; }

 private:
  void AppendLongDelta(std::uint64_t Delta);
  void Append(std::uint8_t type, std::uint8_t meta, std::uint8_t length);

  std::vector<std::uint8_t> bytes_;
  std::uint64_t events_ = 0;
};

}  // namespace korvane
