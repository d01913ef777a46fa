// The Standard MIDI File around one track: chunk-header records and their big-endian layout.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "midi/track_buffer.h"

namespace korvane {

// The 16-bit number whose bytes in memory, lowest address first, are `value`'s high then low byte.
std::uint16_t SwapInteger(std::uint16_t value);

// The 32-bit number whose bytes in memory, lowest address first, are `value`'s bytes from the
// most significant to the least significant.
std::uint32_t SwapLong(std::uint32_t value);

// The header chunk, 14 bytes in the file. Numeric fields hold their values in file byte order.
struct MidiHeaderRecord {
  std::array<char, 4> ChunkID{};  // "MThd"
  std::uint32_t ChunkLength = 0;  // 6
  std::uint16_t Format = 0;       // 0: one track
  std::uint16_t NTracks = 0;      // 1
  std::uint16_t Division = 0;     // 30 ticks per quarter note
};

// The first 22 bytes of the file: room for the header chunk, then the track chunk's header.
struct TrackPrefixRecord {
  std::array<std::uint8_t, 14> Reserved{};  // always zero; the header chunk goes here
  std::array<char, 4> ChunkID{};            // "MTrk"
  std::uint32_t ChunkLength = 0;            // bytes of track data, end-of-track event included
};

inline constexpr std::uint16_t kDivision = 30;  // one tick per 1/60 s at the default 120 bpm
inline constexpr std::size_t kMidiPrefixSize = 22;

// The header chunk and the track chunk's header for a track of `track_bytes` (at most
// kMaxTrackBytes), as the first kMidiPrefixSize bytes of the file.
std::array<std::uint8_t, kMidiPrefixSize> MidiPrefix(std::uint64_t track_bytes);

// The whole file: format 0, one track, division 30, then the bytes of `track` unchanged.
// `track` must already end with its end-of-track event and hold at most kMaxTrackBytes.
std::vector<std::uint8_t> BuildMidiFile(const TrackBuffer& track);

// Closes `track` with its end-of-track event and lays out the whole file. Fails, naming `file`,
// when the track would be longer than kMaxTrackBytes.
Result<std::vector<std::uint8_t>> FinishMidiFile(TrackBuffer& track, const std::string& file);

}  // namespace korvane
