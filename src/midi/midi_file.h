// A Standard MIDI File written in its own order: the header chunk, then each track chunk.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/result.h"
#include "midi/midi_output.h"
#include "midi/track_writer.h"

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
  std::uint16_t Format = 0;       // 0: one track; 1: tracks played together
  std::uint16_t NTracks = 0;
  std::uint16_t Division = 0;     // ticks per quarter note
};

// A track chunk's header, 8 bytes in the file, in front of the track's data.
struct TrackHeaderRecord {
  std::array<char, 4> ChunkID{};  // "MTrk"
  std::uint32_t ChunkLength = 0;  // bytes of track data, end-of-track event included
};

inline constexpr std::size_t kMaxTracks = 0xFFFF;  // the header's count has 16 bits

// Writes a MIDI file into a MidiOutput chunk by chunk; a track may be written whole or while
// it is made. Errors name the file as the constructor was told.
class MidiFileWriter final : public TrackSink {
 public:
  // `output` is empty and outlives the writer; `name` names the file in messages.
  MidiFileWriter(MidiOutput& output, std::string name) : output_(output), name_(std::move(name)) {}
  MidiFileWriter(const MidiFileWriter&) = delete;
  MidiFileWriter& operator=(const MidiFileWriter&) = delete;

  // MThd, length 6, `format`, `tracks`, `division`. Fails when there are more tracks than
  // kMaxTracks: the file is never cut to fewer.
  Result<void> Start(std::uint16_t format, std::size_t tracks, std::uint16_t division);

  // The header chunk, then each of `tracks` (ended), whole: a file made in memory.
  Result<void> WriteTracks(std::uint16_t format, std::uint16_t division, std::span<TrackWriter> tracks);

  // A track chunk for an ended track held whole: MTrk, its length, its bytes. Fails when the
  // track failed or is longer than kMaxTrackBytes.
  Result<void> WriteTrack(TrackWriter& track);

  // A track chunk for a track about to be made: MTrk and room for its length; `track` spills
  // into the file from now on, a MiB at a time, so that it is never held whole.
  Result<void> BeginTrack(TrackWriter& track);
  // The rest of that track (ended now), and its length into its MTrk. Fails as WriteTrack does,
  // or with the first write that failed while the track spilled.
  Result<void> EndTrack(TrackWriter& track);

  // Every track the header counts is written: commits the output.
  Result<void> Finish();

  Result<void> Write(std::span<const std::uint8_t> bytes) override;

 private:
  Result<void> PutTrackHeader(std::uint32_t length);

  MidiOutput& output_;
  std::string name_;
  std::uint64_t written_ = 0;      // bytes of the file so far
  std::size_t tracks_ = 0;         // as the header counts them
  std::size_t tracks_written_ = 0;
  std::uint64_t length_at_ = 0;    // of the streamed track's length field
};

}  // namespace korvane
