// The strict MIDI reader: the faults it finds, each at its byte, and the events it hands on.
#include "midi/midi_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::midi {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An event as the reader hands it on, its data copied.
struct Seen {
  std::size_t track;
  std::uint64_t tick;
  // Counts from the start of the file to the first byte after the delta time: the status byte or,
  // under running status, the first data byte.
  std::size_t offset;
  bool running_status;
  // For a channel event `meta` is 0; for a meta or system exclusive event `data1` and `data2` are
  // 0 and the payload is in `data`.
  std::uint8_t status, meta, data1, data2;
  std::string data;
  bool operator==(const Seen&) const = default;
};

// Records what the reader hands on, in the order of its calls, so that a test can compare the
// whole sequence afterwards.
class Seeing final : public MidiEventSink {
 public:
  void Header(const MidiHeader& read) override { header = read; }
  void TrackStart(std::size_t track) override { starts.push_back(track); }
  void Event(const MidiEvent& e) override {
    // The values follow the order of the fields of Seen. Four bytes stand side by side, so two of
    // them swapped would still compile.
    events.push_back({e.track, e.tick, e.offset, e.running_status, e.status, e.meta, e.data1, e.data2,
                      std::string(e.data.begin(), e.data.end())});
  }
  MidiHeader header;
  std::vector<std::size_t> starts;
  std::vector<Seen> events;
};

// The reader's text for `file`, empty when it finds no fault; the events collected on the way are
// dropped.
std::string Fault(const Bytes& file) {
  Seeing seeing;
  return ReadMidiEvents(file, seeing);
}

// A format-1 file of the given tracks' event bytes, division 480.
Bytes Smf(std::initializer_list<Bytes> tracks, std::uint8_t format = 1) {
  // The header takes bytes 0 to 13, so the first track's length field is at 18 to 21 and its
  // events start at 22. The track count is written in one byte, which holds up to 255 tracks.
  Bytes file = {0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, format, 0, static_cast<std::uint8_t>(tracks.size()), 0x01, 0xE0};
  for (const Bytes& track : tracks) {
    const auto n = static_cast<std::uint32_t>(track.size());
    // The length is the track's true size, most significant byte first; a test that needs a wrong
    // one patches it afterwards.
    file.insert(file.end(), {0x4D, 0x54, 0x72, 0x6B, static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                             static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    file.insert(file.end(), track.begin(), track.end());
  }
  return file;
}

TEST(ReadMidiEvents, WellFormedFilesPass) {
  // The tempo 06 1A 80 is 400000 microseconds a quarter note.
  const Bytes conductor = {0x00, 0xFF, 0x03, 0x02, 'h', 'i', 0x00, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80, 0x00, 0xFF, 0x2F, 0x00};
  const Bytes voice = {0x00, 0xC0, 0x05, 0x00, 0x90, 0x3C, 0x50, 0x83, 0x60, 0x3C, 0x00,  // running status
                       0x00, 0xE0, 0x00, 0x40, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0xFF, 0x2F, 0x00};
  EXPECT_EQ(Fault(Smf({conductor, voice})), "");
  EXPECT_EQ(Fault(Smf({voice}, 0)), "");
}

TEST(ReadMidiEvents, EachFaultIsFound) {
  const Bytes end = {0x00, 0xFF, 0x2F, 0x00};
  Bytes extra = Smf({end});
  extra.push_back(0x00);
  // 38 bytes: cutting the last 12, a chunk head of 8 and its 4 bytes of events, leaves 26 while
  // the header still counts two tracks.
  const Bytes two = Smf({end, end});
  Bytes short_chunk = Smf({end});
  short_chunk[21] = 5;  // one more than the track holds
  // `fault` is only the beginning of the expected text. Its offset can be counted from byte 22: in
  // 00 90 3C 80 the bad data byte is the fourth, at byte 25.
  struct Case {
    const char* why;
    Bytes file;
    std::string fault;
  } cases[] = {
      {"no header", Bytes{0x4D, 0x54}, "byte 0: no header chunk"},
      {"format 2", Smf({end}, 2), "byte 8: format 2"},
      {"format 0 with two tracks", Smf({end, end}, 0), "byte 10: format 0 with 2 tracks"},
      {"a track the header counts but the file lacks", Bytes(two.begin(), two.end() - 12),
       "byte 26: a missing track chunk"},
      {"a chunk longer than the file", short_chunk, "byte 18: a track chunk runs past"},
      {"bytes after the last track", extra, "byte 26: bytes after the last track"},
      {"no end of track", Smf({{0x00, 0x90, 0x3C, 0x7F}}), "byte 26: a track without its end-of-track"},
      {"end of track before the end", Smf({{0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90, 0x3C, 0x7F}}),
       "byte 23: an end-of-track event before the end"},
      {"data without a status", Smf({{0x00, 0x3C, 0x7F, 0x00, 0xFF, 0x2F, 0x00}}), "byte 23: data without a status"},
      {"a data byte with bit 7", Smf({{0x00, 0x90, 0x3C, 0x80, 0x00, 0xFF, 0x2F, 0x00}}), "byte 25: a data byte"},
      {"a meta event past its track", Smf({{0x00, 0xFF, 0x01, 0x09, 'a', 0x00, 0xFF, 0x2F, 0x00}}),
       "byte 23: a meta event runs past"},
      {"a five-byte delta", Smf({{0x81, 0x80, 0x80, 0x80, 0x00, 0xFF, 0x2F, 0x00}}), "byte 22: a variable-length number"},
      {"a delta with a leading zero group", Smf({{0x80, 0x00, 0xFF, 0x2F, 0x00}}), "byte 22: a variable-length number has"},
      {"a division in SMPTE frames", [] {
         Bytes smpte = Smf({{0x00, 0xFF, 0x2F, 0x00}});
         // Byte 12 is the high byte of the division, whose top bit selects SMPTE frames.
         smpte[12] = 0xE7;  // -25 frames a second
         return smpte;
       }(), "byte 12: a division in SMPTE frames"},
  };
  for (const Case& c : cases) {
    const std::string fault = Fault(c.file);
    // An empty result, for a fault that went unnoticed, fails here too, since no expected text is
    // empty.
    EXPECT_EQ(fault.substr(0, c.fault.size()), c.fault) << c.why << ": " << fault;
  }
}

TEST(ReadMidiEvents, HandsOnEachEventInOrder) {
  const Bytes conductor = {0x00, 0xFF, 0x03, 0x02, 'h', 'i', 0x83, 0x60, 0xFF, 0x2F, 0x00};
  const Bytes voice = {0x0A, 0x90, 0x3C, 0x50, 0x05, 0x3C, 0x00,  // the second under running status
                       0x00, 0xF0, 0x01, 0xF7, 0x00, 0xFF, 0x2F, 0x00};
  Seeing seeing;
  ASSERT_EQ(ReadMidiEvents(Smf({conductor, voice}), seeing), "");
  EXPECT_EQ(seeing.header.format, 1);
  EXPECT_EQ(seeing.header.tracks, 2u);
  EXPECT_EQ(seeing.header.division, 480);
  EXPECT_EQ(seeing.starts, (std::vector<std::size_t>{0, 1}));
  // The conductor's events start at byte 22, the voice's at 41 (each chunk's head is 8 bytes).
  const std::vector<Seen> expected = {
      {0, 0, 23, false, 0xFF, 0x03, 0, 0, "hi"},
      {0, 480, 30, false, 0xFF, 0x2F, 0, 0, ""},   // 83 60: 3 * 128 + 96
      {1, 10, 42, false, 0x90, 0, 0x3C, 0x50, ""},
      {1, 15, 46, true, 0x90, 0, 0x3C, 0x00, ""},
      {1, 15, 49, false, 0xF0, 0, 0, 0, std::string(1, '\xF7')},
      {1, 15, 53, false, 0xFF, 0x2F, 0, 0, ""},
  };
  EXPECT_EQ(seeing.events, expected);
}

}  // namespace
}  // namespace korvane::midi
