// A small, strict Standard MIDI File reader for the tests: every event of every track, in absolute ticks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::faithful::testing {

struct MidiEvent {
  std::uint64_t tick = 0;
  std::size_t track = 0;
  std::uint8_t status = 0;  // 0x80-0xEF, or 0xFF for a meta event
  std::uint8_t meta = 0;    // the meta event's type
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::string text;         // a meta event's data
};

struct MidiFile {
  int format = 0;
  int division = 0;
  std::vector<std::string> track_names;  // "" where a track names none
  std::vector<std::vector<MidiEvent>> tracks;
};

// Parses `bytes`; throws std::runtime_error naming the offset on anything malformed: chunk
// sizes, running status without a status, data bytes with bit 7, a track not ended by FF 2F 00
// or going on after it, bytes after the last declared track.
MidiFile ReadMidi(const std::vector<std::uint8_t>& bytes);

}  // namespace korvane::faithful::testing
