// The fuzzer's MIDI checker must accept what the converter may write and nothing else; it reads
// the files with the strict reader (tests/midi/midi_reader_test.cpp), whose faults come first.
#include "midi_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A whole file around `track`: the 22-byte head with the track's real length.
Bytes File(const Bytes& track) {
  // The 18 fixed bytes are MThd with length 6, format 0, one track, division 30 (0x001E), then
  // MTrk. The four length bytes take 18 to 21, so the track data starts at byte 22. After a
  // one-byte delta the first status byte therefore stands at byte 23, which is why so many
  // expected messages name 22 or 23.
  Bytes file = {0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x1E, 0x4D, 0x54, 0x72, 0x6B};
  const auto n = static_cast<std::uint32_t>(track.size());
  // The length is big-endian, highest byte first: a track of 4 bytes gives 00 00 00 04, and its
  // last digit lands at byte 21.
  file.insert(file.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                           static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

// Delta 0, then the end-of-track meta event FF 2F with length 0. These four bytes are a complete
// track by themselves.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// `events` is a copy, so Track(kEnd) can append kEnd without inserting a vector into itself; the
// result holds two end-of-track events, which the reject table uses.
Bytes Track(Bytes events) {
  events.insert(events.end(), kEnd.begin(), kEnd.end());
  return events;
}

TEST(FindMidiFault, AcceptsWhatTheConverterWrites) {
  // Deltas carry seven bits a byte, with bit 7 set on every byte but the last: 81 00 is 1 * 128 +
  // 0 = 128, 82 2C is 2 * 128 + 44 = 300, and FF FF FF 7F is 268,435,455. The last track waits
  // that long up to its empty text event and one tick more, so its second note comes 268,435,456
  // ticks after the first.
  const Bytes tracks[] = {
      kEnd,  // a log without events
      // The small log of the fixtures: note off 0, note on 59, ten frames, note off 59.
      Track({0x00, 0x90, 0x00, 0x00, 0x00, 0x90, 0x3B, 0x7F, 0x0A, 0x90, 0x3B, 0x00}),
      // Pan on slot 6 with the DAC on: the percussion pan and the hi-hat strike follow.
      Track({0x05, 0xB6, 0x0A, 0x3F, 0x00, 0xB9, 0x0A, 0x3F, 0x00, 0x99, 0x2A, 0x00, 0x00, 0x99, 0x2A, 0x7F}),
      // Program change on slot 7, pans left and right, note 116 on slot 3, deltas 128 and 300.
      Track({0x00, 0xC7, 0x00, 0x81, 0x00, 0xB0, 0x0A, 0x1F, 0x82, 0x2C, 0xB5, 0x0A, 0x5F, 0x00, 0x93, 0x74, 0x7F}),
      // The largest four-byte delta, then a silence beyond it carried by an empty text event.
      Track({0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00, 0x01, 0x90, 0x00,
             0x00}),
  };
  for (std::size_t i = 0; i < std::size(tracks); ++i) {
    // An empty string means no fault, so a failure prints the checker's message beside the case
    // number.
    EXPECT_EQ(korvane::fuzz::FindMidiFault(File(tracks[i])), "") << "case " << i;
  }
}

TEST(FindMidiFault, RejectsEveryOtherShape) {
  struct Case {
    const char* why;
    Bytes file;
    std::string fault;  // start of the expected message
  };
  Bytes format1 = File(kEnd);
  // The format is the 16-bit number at bytes 8 and 9; byte 9 is its low half, so this turns 0 into
  // 1.
  format1[9] = 1;
  Bytes long_length = File(kEnd);
  // Byte 21 is the low byte of the track length. It now claims 5 bytes where kEnd has 4, and the
  // fault is named at byte 18, where the length field begins.
  long_length[21] = 5;
  Bytes extra_after = File(kEnd);
  extra_after.push_back(0x00);  // a byte beyond what the track length covers
  // A bad delta is reported where it starts, byte 22 for the first event. A bad event is reported
  // at its status byte even when a data byte is wrong: velocity 64 lies at byte 25 but the message
  // says 23. A track that simply stops is reported one past its last byte, 22 + 4 = 26. In the
  // running-status case the first event fills 22 to 25 and the second delta is 26, so the missing
  // status is noticed at 27.
  const Case cases[] = {
      {"shorter than the head", Bytes(21, 0), "the file is 21 bytes"},
      {"format 1", format1, "byte 9: head differs"},
      {"length counts a byte that is not there", long_length, "byte 18: track length 5 but 4"},
      {"a byte after the track", extra_after, "byte 18: track length 4 but 5"},
      {"no end of track", File({0x00, 0x90, 0x3B, 0x7F}), "byte 26: a track without its end-of-track event"},
      {"end of track twice", File(Track(kEnd)), "byte 23: an end-of-track event before the end"},
      {"end of track with a delta", File({0x01, 0xFF, 0x2F, 0x00}), "byte 23: end-of-track event has a delta"},
      {"five-byte delta", File(Track({0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 0x00, 0x00})), "byte 22: a variable-length number is longer"},
      {"delta with a leading zero group", File(Track({0x80, 0x05, 0x90, 0x00, 0x00})), "byte 22: a variable-length number has a leading"},
      {"delta cut off by the end", File({0x00, 0x90, 0x3C, 0x7F, 0x81}), "byte 26: a variable-length number runs past the end"},
      {"note off status 0x80", File(Track({0x00, 0x80, 0x3C, 0x00})), "byte 23: unexpected status byte"},
      {"note on channel 9 (slot 8)", File(Track({0x00, 0x98, 0x3C, 0x7F})), "byte 23: unexpected status byte"},
      {"note 117", File(Track({0x00, 0x90, 0x75, 0x7F})), "byte 23: note number above 116"},
      {"velocity 64", File(Track({0x00, 0x90, 0x3C, 0x40})), "byte 23: velocity other than"},
      {"percussion note 36", File(Track({0x00, 0x99, 0x24, 0x7F})), "byte 23: percussion note other"},
      {"pan 64", File(Track({0x00, 0xB0, 0x0A, 0x40})), "byte 23: pan value other"},
      {"controller 7", File(Track({0x00, 0xB0, 0x07, 0x3F})), "byte 23: controller other than pan"},
      {"pan on channel 9 (slot 8)", File(Track({0x00, 0xB8, 0x0A, 0x3F})), "byte 23: unexpected status byte"},
      {"program 5", File(Track({0x00, 0xC0, 0x05})), "byte 23: program change to a program other"},
      {"program change on channel 10", File(Track({0x00, 0xC9, 0x00})), "byte 23: program change on a channel"},
      {"pitch bend", File(Track({0x00, 0xE0, 0x00, 0x40})), "byte 23: unexpected status byte"},
      {"tempo meta event", File(Track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20})), "byte 23: unexpected meta event"},
      {"empty text with a small delta", File(Track({0x05, 0xFF, 0x01, 0x00})), "byte 23: empty text event carries"},
      {"event cut off by the end", File({0x00, 0x90, 0x3C}), "byte 23: a channel message cut off"},
      {"running status", File(Track({0x00, 0x90, 0x3C, 0x7F, 0x00, 0x3C, 0x00})), "byte 27: unexpected status"},
  };
  for (const Case& c : cases) {
    const std::string fault = korvane::fuzz::FindMidiFault(c.file);
    // Only the start of the message is compared, so its wording may go on after the expected part.
    // If the checker wrongly finds nothing, substr of the empty string is empty too and the
    // comparison fails.
    EXPECT_EQ(fault.substr(0, c.fault.size()), c.fault) << c.why << ": " << fault;
  }
}

}  // namespace
