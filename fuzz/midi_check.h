// An independent check that bytes form a MIDI file of the shape the converter may write, on the
// strict reader (midi/midi_reader.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace korvane::fuzz {

// The first thing that keeps `file` from being a classic conversion's output, with its byte
// offset; empty when there is none. Accepted: the 22-byte head (MThd, length 6, format 0, one
// track, division 30, MTrk), a track length equal to the bytes that follow, a track the reader
// takes whole, and in it only events each with its own status: 9n kk 00/7F (n 0-7, note 0-116),
// 99 2A 00/7F, Bn 0A 1F/3F/5F (n 0-7 or 9), Cn 00 (n 0-7), the empty text FF 01 00 behind the
// largest delta (how a longer silence is carried), and FF 2F 00 with delta 0 as the last event.
std::string FindMidiFault(std::span<const std::uint8_t> file);

// The first thing that keeps `file` from being a well-formed Standard MIDI File of format 0 or 1,
// with its byte offset (midi::ReadMidiEvents's fault); empty when there is none.
std::string FindSmfFault(std::span<const std::uint8_t> file);

}  // namespace korvane::fuzz
