// A small, strict Standard MIDI File reader: the file's events in order, or the first thing wrong
// with it. The preview reads files with it; the tests and the fuzzer's checker hold what the
// conversions write to it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace korvane::midi {

struct MidiHeader {
  int format = 0;           // 0 or 1
  std::size_t tracks = 0;   // 1 for format 0
  int division = 0;         // ticks a quarter note, 1-32767
};

// One event, valid during the call that hands it on.
struct MidiEvent {
  std::uint64_t tick = 0;        // from its track's start
  std::size_t track = 0;         // from 0
  std::size_t offset = 0;        // in the file, of the status byte (of the first data byte under running status)
  std::uint32_t delta = 0;
  bool running_status = false;   // the event took the status of the one before it
  std::uint8_t status = 0;       // 0x80-0xEF; 0xF0 or 0xF7 for system exclusive; 0xFF for a meta event
  std::uint8_t meta = 0;         // the meta event's type
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::span<const std::uint8_t> data;  // a meta event's or a system exclusive's data, in the file
};

// What a reading hands the file to, part by part.
class MidiEventSink {
 public:
  virtual ~MidiEventSink() = default;
  virtual void Header(const MidiHeader&) {}
  virtual void TrackStart(std::size_t /*track*/) {}
  // Each track's events in order; its last is the end-of-track event.
  virtual void Event(const MidiEvent& event) = 0;
};

// Reads `file` as a Standard MIDI File of format 0 (one track) or 1, in ticks per quarter note,
// handing `sink` its header, then each track's start and events. Returns the first fault as
// "byte N: what", `sink` having had what came before it; empty when there is none. Faults: the
// header chunk (MThd, length 6, the format, the division), the track chunks the header counts
// (MTrk, within the file, nothing after the last), and in each track variable-length numbers of
// at most four bytes without leading zero groups, channel messages whose data bytes are below
// 0x80 (running status allowed after a status), meta and system exclusive events within the
// track, and the end-of-track event FF 2F 00 exactly once, as its last event.
std::string ReadMidiEvents(std::span<const std::uint8_t> file, MidiEventSink& sink);

}  // namespace korvane::midi
