// The strict MIDI reader (midi/midi_reader.h) for the tests: every event of every track in
// absolute ticks, kept, or the first thing wrong with the file.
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

// Reads `bytes` with midi::ReadMidiEvents, keeping what it hands on; its faults.
MidiReading ReadMidiFile(std::span<const std::uint8_t> bytes);

// ReadMidiFile's file; throws std::runtime_error with the fault if there is one.
MidiFile ReadMidi(std::span<const std::uint8_t> bytes);

}  // namespace korvane::testing
