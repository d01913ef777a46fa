/*
 * Writes a MIDI file front to back: a header chunk that fixes the track count, then the track
 * chunks, then the commit. A finished track goes out through WriteTrack; one still being made goes
 * between BeginTrack and EndTrack, and its spills come back through Write. The running count
 * written_ ties these together, since it tells where a streamed track's length is patched.
 */
#include "midi/midi_file.h"

#include <cassert>
#include <concepts>
#include <cstring>

namespace korvane {

namespace {

constexpr std::size_t kTrackSpillBytes = 1 << 20;  // held between two writes of a streamed track

// `value` laid out most significant byte first, the order of every number in a MIDI file.
template <std::unsigned_integral T>
T InFileOrder(T value) {
  // The shifts work on the value, not on memory, so the host's byte order does not matter: the
  // 32-bit 6 becomes the bytes 00 00 00 06.
  std::uint8_t bytes[sizeof(T)];
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * (sizeof(T) - 1 - i)));
  T ordered;
  std::memcpy(&ordered, bytes, sizeof ordered);
  return ordered;
}

// Puts a record's fields at `out` one after another with nothing between them: the structs'
// own padding never reaches the file. Returns the end of what it wrote.
template <typename... Fields>
std::uint8_t* PutFields(std::uint8_t* out, const Fields&... fields) {
  ((std::memcpy(out, &fields, sizeof fields), out += sizeof fields), ...);
  return out;
}

}  // namespace

std::uint16_t SwapInteger(std::uint16_t value) { return InFileOrder(value); }

std::uint32_t SwapLong(std::uint32_t value) { return InFileOrder(value); }

Result<void> MidiFileWriter::Write(std::span<const std::uint8_t> bytes) {
  written_ += bytes.size();
  return output_.Write(bytes);
}

Result<void> MidiFileWriter::Start(std::uint16_t format, std::size_t tracks, std::uint16_t division) {
  assert(written_ == 0 && (format != 0 || tracks == 1));
  // Checked before anything is written, so the cast to 16 bits below cannot lose part of the
  // count.
  if (tracks > kMaxTracks) {
    return Error{name_, "the MIDI file would have " + std::to_string(tracks) +
                            " tracks, more than its header can count (65535)"};
  }
  MidiHeaderRecord header;
  header.ChunkID = {'M', 'T', 'h', 'd'};
  header.ChunkLength = SwapLong(6);
  header.Format = SwapInteger(format);
  header.NTracks = SwapInteger(static_cast<std::uint16_t>(tracks));
  header.Division = SwapInteger(division);
  std::uint8_t bytes[14];
  PutFields(bytes, header.ChunkID, header.ChunkLength, header.Format, header.NTracks, header.Division);
  tracks_ = tracks;
  return Write(bytes);
}

Result<void> MidiFileWriter::WriteTracks(std::uint16_t format, std::uint16_t division, std::span<TrackWriter> tracks) {
  if (auto started = Start(format, tracks.size(), division); !started) return started;
  // written_ is 14 here, the header; tracks of 100 and 50 bytes then give 14 + 108 + 58 = 180.
  std::uint64_t size = written_;
  for (const TrackWriter& track : tracks) size += 8 + track.size();
  output_.Reserve(size);
  for (TrackWriter& track : tracks) {
    if (auto written = WriteTrack(track); !written) return written;
  }
  return {};
}

Result<void> MidiFileWriter::PutTrackHeader(std::uint32_t length) {
  assert(tracks_written_ < tracks_);
  ++tracks_written_;
  TrackHeaderRecord header;
  header.ChunkID = {'M', 'T', 'r', 'k'};
  header.ChunkLength = SwapLong(length);
  std::uint8_t bytes[8];
  PutFields(bytes, header.ChunkID, header.ChunkLength);
  return Write(bytes);
}

Result<void> MidiFileWriter::WriteTrack(TrackWriter& track) {
  // Flush refuses a track too long for 32 bits, so the cast below keeps the whole size and a
  // failed track gets no header.
  if (auto checked = track.Flush(name_); !checked) return checked;
  if (auto put = PutTrackHeader(static_cast<std::uint32_t>(track.size())); !put) return put;
  return Write(track.bytes());
}

Result<void> MidiFileWriter::BeginTrack(TrackWriter& track) {
  // Taken before the header moves written_: for a first track it is 14 + 4 = 18, just past the
  // letters MTrk.
  length_at_ = written_ + 4;
  if (auto put = PutTrackHeader(0); !put) return put;  // the length once the track is whole
  track.SpillTo(*this, kTrackSpillBytes);
  return {};
}

Result<void> MidiFileWriter::EndTrack(TrackWriter& track) {
  if (auto flushed = track.Flush(name_); !flushed) return flushed;
  // size() counts spilled bytes too, so it still gives the whole track's length after Flush has
  // emptied the buffer.
  const std::uint32_t length = SwapLong(static_cast<std::uint32_t>(track.size()));
  std::uint8_t bytes[4];
  PutFields(bytes, length);
  return output_.WriteAt(length_at_, bytes);
}

Result<void> MidiFileWriter::Finish() {
  assert(tracks_written_ == tracks_);
  return output_.Commit();
}

}  // namespace korvane
