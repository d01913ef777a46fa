/*
 * Encodes timed events into the bytes of a track and joins finished tracks into one file. An event
 * goes through Delta, which writes its distance from the last event and moves tick_, then its own
 * bytes are put at size_ in room that Room provides. End must be a track's last call, since
 * BuildSmfFile copies the bytes as they stand.
 */
#include "faithful/smf_writer.h"

#include <algorithm>

#include "midi/track_buffer.h"

namespace korvane::faithful {

namespace {

constexpr std::size_t kMaxMetaText = 4096;
constexpr std::uint16_t kFormat = 1;
constexpr std::size_t kFirstRoom = 4096;

// Highest byte first: 480 in 2 bytes gives 01 E0.
void AppendBigEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size) {
  for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

// The pointer holds only until the next call, which may move the bytes, and the caller must
// advance size_ itself. An empty track gets 4,096 bytes at once; when these are full, 8,192.
std::uint8_t* SmfTrack::Room(std::size_t count) {
  // Doubling, as a vector's own growth does; the new room is zeroed once here, not per event.
  if (bytes_.size() - size_ < count) bytes_.resize(std::max({bytes_.size() * 2, size_ + count, kFirstRoom}));
  return bytes_.data() + size_;
}

void SmfTrack::Put(std::initializer_list<std::uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), Room(bytes.size()));
  size_ += bytes.size();
}

void SmfTrack::Delta(std::uint64_t tick) {
  // A tick before the last event's gives a delta of 0, so time never runs backwards.
  std::uint64_t delta = tick > tick_ ? tick - tick_ : 0;
  tick_ += delta;
  // Hours of silence beyond one delta's reach are carried by empty text events.
  while (delta > kMaxVariableLength) {
    // A delta of kMaxVariableLength + 5 becomes the maximum, an empty text event, then 5 before
    // the real event. These fillers are not counted in events_.
    PutVariableLength(static_cast<std::uint32_t>(kMaxVariableLength));
    Put({midi::kMetaEvent, kMetaText, 0x00});
    delta -= kMaxVariableLength;
  }
  PutVariableLength(static_cast<std::uint32_t>(delta));
}

void SmfTrack::PutVariableLength(std::uint32_t value) {
  std::uint8_t* out = Room(kLongestVariableLength);
  // The returned pointer is the end of what was written, so its distance from the start is the new
  // size_.
  size_ = static_cast<std::size_t>(korvane::PutVariableLength(out, value) - bytes_.data());
}

// Channel comes here when the delta needs more than one byte or the room left is under 4 bytes;
// the event's bytes must match those of its short path.
void SmfTrack::LongChannel(std::uint64_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  Delta(tick);
  const std::uint8_t kind = status & 0xF0;
  if (kind != 0xC0 && kind != 0xD0) {
    Put({status, static_cast<std::uint8_t>(data1 & 0x7F), static_cast<std::uint8_t>(data2 & 0x7F)});
  } else {
    Put({status, static_cast<std::uint8_t>(data1 & 0x7F)});
  }
  ++events_;
}

void SmfTrack::Meta(std::uint64_t tick, std::uint8_t type, std::string_view data) {
  // Cut before the length is written, so that the length matches the bytes that follow.
  data = data.substr(0, kMaxMetaText);
  Delta(tick);
  Put({midi::kMetaEvent, type});
  PutVariableLength(static_cast<std::uint32_t>(data.size()));
  std::copy(data.begin(), data.end(), Room(data.size()));
  size_ += data.size();
  ++events_;
}

void SmfTrack::End(std::uint64_t tick) {
  Delta(tick);
  Put({midi::kMetaEvent, midi::kMetaEndOfTrack, 0x00});
  ++events_;
}

std::vector<std::uint8_t> BuildSmfFile(std::uint16_t division, const std::vector<SmfTrack>& tracks) {
  // 14 is MThd, its length field and 6 bytes of data; the 8 a track are MTrk and its length.
  std::size_t size = 14;
  for (const SmfTrack& track : tracks) size += 8 + track.bytes().size();
  std::vector<std::uint8_t> file;
  file.reserve(size);
  file.insert(file.end(), {'M', 'T', 'h', 'd'});
  AppendBigEndian(file, 6, 4);
  AppendBigEndian(file, kFormat, 2);
  AppendBigEndian(file, static_cast<std::uint32_t>(std::min<std::size_t>(tracks.size(), 0xFFFF)), 2);
  AppendBigEndian(file, division, 2);
  for (const SmfTrack& track : tracks) {
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    AppendBigEndian(file, static_cast<std::uint32_t>(track.bytes().size()), 4);
    file.insert(file.end(), track.bytes().begin(), track.bytes().end());
  }
  return file;
}

}  // namespace korvane::faithful
