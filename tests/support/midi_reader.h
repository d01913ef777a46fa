// A small, strict Standard MIDI File reader: every event of every track in absolute ticks, or
// the first thing wrong with the file. The tests read files with it, and the fuzzer's checker
// holds what the converter writes to it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvane::testing {

struct MidiEvent {
  std::uint64_t tick = 0;
  std::size_t track = 0;
  std::size_t offset = 0;       // in the file, of the status byte (of the first data byte under running status)
  std::uint32_t delta = 0;
  bool running_status = false;  // the event took the status of the one before it
  std::uint8_t status = 0;      // 0x80-0xEF; 0xF0 or 0xF7 for system exclusive; 0xFF for a meta event
  std::uint8_t meta = 0;        // the meta event's type
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::string text;             // a meta event's or a system exclusive's data
};

struct MidiFile {
  int format = 0;
  int division = 0;
  std::vector<std::string> track_names;  // "" where a track names none
  std::vector<std::vector<MidiEvent>> tracks;
};

struct MidiReading {
  MidiFile file;      // as far as it was read
  std::string fault;  // "byte N: what", the first thing wrong; empty when there is none
};

// Reads `bytes` as a Standard MIDI File of format 0 (one track) or 1, in ticks per quarter note.
// Faults: the header chunk (MThd, length 6, the format, the division), the track chunks the
// header counts (MTrk, within the file, nothing after the last), and in each track variable-length
// numbers of at most four bytes without leading zero groups, channel messages whose data bytes
// are below 0x80 (running status allowed after a status), meta and system exclusive events within
// the track, and the end-of-track event FF 2F 00 exactly once, as its last event.
MidiReading ReadMidiFile(std::span<const std::uint8_t> bytes);

// ReadMidiFile's file; throws std::runtime_error with the fault if there is one.
MidiFile ReadMidi(std::span<const std::uint8_t> bytes);

}  // namespace korvane::testing
