// An independent check that bytes form a MIDI file of the one shape the converter may write.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace korvane::fuzz {

// The first thing that keeps `file` from being a converter's output, with its byte offset;
// empty when there is none. Accepted: the 22-byte head (MThd, length 6, format 0, one track,
// division 30, MTrk), a track length equal to the bytes that follow, and events each behind a
// minimal delta of at most four bytes: 9n kk 00/7F (n 0-7, note 0-116), 99 2A 00/7F,
// Bn 0A 1F/3F/5F (n 0-7 or 9), Cn 00 (n 0-7), the empty text FF 01 00 behind the largest delta
// (how a longer silence is carried), and FF 2F 00 with delta 0 exactly once, as the last event.
std::string FindMidiFault(std::span<const std::uint8_t> file);

// The first thing that keeps `file` from being a well-formed Standard MIDI File of format 0 or 1,
// with its byte offset; empty when there is none. Checked: the header chunk (length 6, the
// format, as many track chunks as it says, a division other than 0), every chunk's length within
// the file, and in each track deltas of at most four bytes, channel messages with data bytes
// below 0x80 (running status allowed), meta and system exclusive events within the track, and
// the end-of-track event FF 2F 00 exactly once, as its last event.
std::string FindSmfFault(std::span<const std::uint8_t> file);

}  // namespace korvane::fuzz
