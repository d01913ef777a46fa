/*
 * Checks a finished MIDI file in two strengths, reporting the first fault as text and an empty
 * string when there is none. The classic check compares the fixed head and the track length byte
 * by byte, then has the strict reader walk the file and pass each event to a sink that tests it
 * against the few forms allowed. The general check runs the same reader with a sink that ignores
 * events, so only faults of form count.
 */
#include "midi_check.h"

#include <array>

#include "midi/midi_reader.h"

namespace korvane::fuzz {

namespace {

using midi::MidiEvent;

// MThd, 6, format 0, 1 track, division 30, MTrk: everything before the track length.
constexpr std::array<std::uint8_t, 18> kHead = {0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00,
                                                0x00, 0x00, 0x01, 0x00, 0x1E, 0x4D, 0x54, 0x72, 0x6B};
// The 18 bytes of kHead plus the four-byte track length, so the first event's delta time starts
// here.
constexpr std::size_t kTrackStart = 22;
// Four variable-length bytes of seven bits each, 28 bits: the most a MIDI delta time can hold.
constexpr std::uint32_t kLargestDelta = 0x0FFFFFFF;
constexpr std::uint8_t kHighestNote = 116;  // block 7, highest F-number range
constexpr std::uint8_t kHiHat = 42;
constexpr std::uint8_t kPanController = 10;

std::string At(std::size_t offset, const std::string& what) { return "byte " + std::to_string(offset) + ": " + what; }

bool IsVelocity(std::uint8_t value) { return value == 0 || value == 127; }
bool IsPan(std::uint8_t value) { return value == 31 || value == 63 || value == 95; }

// What keeps one well-formed event from being one the classic conversion writes.
std::string ClassicEventFault(const MidiEvent& e) {
  // A status of 0x93 splits into kind 0x90, note on, and channel 3, counted from 0.
  const std::uint8_t kind = e.status & 0xF0;
  const std::uint8_t channel = e.status & 0x0F;
  if (e.running_status || e.status == 0xF0 || e.status == 0xF7) return At(e.offset, "unexpected status byte");
  if (e.status == 0xFF) {
    if (e.meta == 0x2F) return e.delta != 0 ? At(e.offset, "end-of-track event has a delta time") : "";
    if (e.meta == 0x01 && e.data.empty()) {
      return e.delta != kLargestDelta ? At(e.offset, "empty text event carries less than the largest delta") : "";
    }
    return At(e.offset, "unexpected meta event");
  }
  if (kind == 0xC0) {
    // The channel counts from 0 but the message from 1: status C8 is refused as channel 9.
    if (channel > 7) return At(e.offset, "program change on a channel above 8");
    if (e.data1 != 0) return At(e.offset, "program change to a program other than 0");
    return {};
  }
  if (kind == 0x90 && channel <= 7) {
    if (e.data1 > kHighestNote) return At(e.offset, "note number above 116");
    if (!IsVelocity(e.data2)) return At(e.offset, "velocity other than 0 or 127");
    return {};
  }
  if (e.status == 0x99) {
    if (e.data1 != kHiHat) return At(e.offset, "percussion note other than the hi-hat");
    if (!IsVelocity(e.data2)) return At(e.offset, "velocity other than 0 or 127");
    return {};
  }
  if (kind == 0xB0 && (channel <= 7 || channel == 9)) {
    if (e.data1 != kPanController) return At(e.offset, "controller other than pan");
    if (!IsPan(e.data2)) return At(e.offset, "pan value other than 31, 63 or 95");
    return {};
  }
  // Note-offs of kind 0x80 end here too, since a note is released by a note-on with velocity 0.
  return At(e.offset, "unexpected status byte");
}

// The first event the classic conversion would not write, kept while the file is read.
class ClassicEvents final : public midi::MidiEventSink {
 public:
  void Event(const MidiEvent& event) override {
    // Later events still arrive after a fault, so the test keeps them from replacing the first
    // one.
    if (fault.empty()) fault = ClassicEventFault(event);
  }
  std::string fault;
};

// Every event a well-formed file holds, dropped.
class NoEvents final : public midi::MidiEventSink {
 public:
  void Event(const MidiEvent&) override {}
};

}  // namespace

std::string FindMidiFault(std::span<const std::uint8_t> file) {
  if (file.size() < kTrackStart) return "the file is " + std::to_string(file.size()) + " bytes, shorter than the head";
  for (std::size_t i = 0; i < kHead.size(); ++i) {
    if (file[i] != kHead[i]) return At(i, "head differs from MThd 6, format 0, 1 track, division 30, MTrk");
  }
  // Big-endian: 00 00 01 02 gives 258. The first byte is widened before its shift, so a value of
  // 0x80 or more cannot reach an int's sign bit.
  const std::uint64_t length = std::uint64_t{file[18]} << 24 | file[19] << 16 | file[20] << 8 | file[21];
  // The size test above keeps this subtraction from wrapping below zero.
  if (length != file.size() - kTrackStart) {
    return At(18, "track length " + std::to_string(length) + " but " + std::to_string(file.size() - kTrackStart) +
                      " bytes follow");
  }
  // A fault of the file's form comes before one of its events, wherever each is.
  ClassicEvents events;
  if (auto fault = midi::ReadMidiEvents(file, events); !fault.empty()) return fault;
  return events.fault;
}

std::string FindSmfFault(std::span<const std::uint8_t> file) {
  NoEvents events;
  return midi::ReadMidiEvents(file, events);
}

}  // namespace korvane::fuzz
