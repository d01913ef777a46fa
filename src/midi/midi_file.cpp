#include "midi/midi_file.h"

#include <cstring>

namespace korvane {

namespace {

// Puts a record's fields at `out` one after another with nothing between them: the structs'
// own padding never reaches the file. Returns the end of what it wrote.
template <typename... Fields>
std::uint8_t* PutFields(std::uint8_t* out, const Fields&... fields) {
  ((std::memcpy(out, &fields, sizeof fields), out += sizeof fields), ...);
  return out;
}

std::uint8_t* PutRecord(std::uint8_t* out, const TrackPrefixRecord& r) {
  return PutFields(out, r.Reserved, r.ChunkID, r.ChunkLength);
}

std::uint8_t* PutRecord(std::uint8_t* out, const MidiHeaderRecord& r) {
  return PutFields(out, r.ChunkID, r.ChunkLength, r.Format, r.NTracks, r.Division);
}

}  // namespace

std::uint16_t SwapInteger(std::uint16_t value) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  std::uint16_t swapped;
  std::memcpy(&swapped, bytes, sizeof swapped);
  return swapped;
}

std::uint32_t SwapLong(std::uint32_t value) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                 static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  std::uint32_t swapped;
  std::memcpy(&swapped, bytes, sizeof swapped);
  return swapped;
}

std::array<std::uint8_t, kMidiPrefixSize> MidiPrefix(std::uint64_t track_bytes) {
  TrackPrefixRecord prefix;
  prefix.ChunkID = {'M', 'T', 'r', 'k'};
  prefix.ChunkLength = SwapLong(static_cast<std::uint32_t>(track_bytes));

  MidiHeaderRecord header;
  header.ChunkID = {'M', 'T', 'h', 'd'};
  header.ChunkLength = SwapLong(6);
  header.Format = SwapInteger(0);
  header.NTracks = SwapInteger(1);
  header.Division = SwapInteger(kDivision);

  // The file's own order: the track header behind room for the header chunk, then the header
  // chunk into that room.
  std::array<std::uint8_t, kMidiPrefixSize> bytes{};
  PutRecord(bytes.data(), prefix);
  PutRecord(bytes.data(), header);
  return bytes;
}

std::vector<std::uint8_t> BuildMidiFile(const TrackBuffer& track) {
  const auto prefix = MidiPrefix(track.size());
  std::vector<std::uint8_t> file(kMidiPrefixSize + track.size());
  std::memcpy(file.data(), prefix.data(), prefix.size());
  if (track.size() != 0) std::memcpy(file.data() + kMidiPrefixSize, track.bytes().data(), track.size());
  return file;
}

Result<std::vector<std::uint8_t>> FinishMidiFile(TrackBuffer& track, const std::string& file) {
  track.AppendEndOfTrack();
  if (track.size() > kMaxTrackBytes) {
    return Error{file, "the MIDI track would be " + std::to_string(track.size()) +
                           " bytes, more than a MIDI file can hold (4 GiB)"};
  }
  return BuildMidiFile(track);
}

}  // namespace korvane
