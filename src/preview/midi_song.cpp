/*
 * Turns the bytes of a Standard MIDI File into a MidiSong in one pass, front to back. ReadMidiSong
 * checks the header, then hands each track chunk's body to ReadTrack, which adds notes to the
 * track but tempos, meters and markers to lists shared by the whole song. Cursor gives an empty
 * optional instead of running past its bytes, and OpenNotes pairs note-ons with note-offs.
 * ReadTrack reports a problem as a cause in words, which ReadMidiSong wraps with the file's name.
 * The shared lists are sorted last, once the tracks are in.
 */
#include "preview/midi_song.h"

#include <algorithm>
#include <array>
#include <optional>

namespace korvane::preview {

namespace {

constexpr std::uint8_t kMetaEvent = 0xFF;
constexpr std::uint8_t kSysEx = 0xF0;
constexpr std::uint8_t kSysExContinued = 0xF7;
constexpr std::uint8_t kMetaTrackName = 0x03;
constexpr std::uint8_t kMetaMarker = 0x06;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kMetaTempo = 0x51;
constexpr std::uint8_t kMetaTimeSignature = 0x58;
constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kProgramChange = 0xC0;
constexpr std::uint8_t kChannelPressure = 0xD0;
// The format, the track count and the division, two bytes each. A longer header is accepted and
// its extra bytes are passed over.
constexpr std::size_t kHeaderLength = 6;
// 2^6 = 64th notes: a meter's beat in a shorter value is no real one.
constexpr unsigned kMostDenominatorPower = 6;

// The bytes of one chunk or one event, read front to back; every read is checked.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool AtEnd() const { return at_ == bytes_.size(); }
  std::size_t Left() const { return bytes_.size() - at_; }
  std::optional<std::uint8_t> Byte() {
    if (AtEnd()) return std::nullopt;
    return bytes_[at_++];
  }
  std::optional<std::uint8_t> Peek() const {
    if (AtEnd()) return std::nullopt;
    return bytes_[at_];
  }
  // Big-endian, and at most four bytes fit the result: 00 00 01 E0 gives 480. With too few bytes
  // left, nothing is consumed.
  std::optional<std::uint32_t> Big(std::size_t count) {
    if (Left() < count) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes_[at_++];
    return value;
  }
  // A variable-length quantity: at most four bytes of seven bits.
  std::optional<std::uint32_t> Quantity() {
    // The high bit says that another byte follows, so 81 48 is 1 * 128 + 72 = 200. A fourth byte
    // with that bit still set is refused, which keeps the value below 2^28.
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const auto byte = Byte();
      if (!byte) return std::nullopt;
      value = value << 7 | (*byte & 0x7F);
      if ((*byte & 0x80) == 0) return value;
    }
    return std::nullopt;
  }
  std::optional<std::span<const std::uint8_t>> Take(std::size_t count) {
    // Compared with what is left, not by adding to at_, since a large count from the file could
    // wrap the sum where size_t has 32 bits. The result is a view of the bytes, not a copy.
    if (Left() < count) return std::nullopt;
    const auto taken = bytes_.subspan(at_, count);
    at_ += count;
    return taken;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

std::string Text(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// The notes of one track while it is read: each (channel, key) sounds at most once.
class OpenNotes {
 public:
  explicit OpenNotes(std::vector<SongNote>& notes) : notes_(notes) { open_.fill(kNone); }

  void On(std::uint64_t tick, std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) {
    // Closes a note already sounding on this key; otherwise its index would be overwritten and its
    // end would stay at its start.
    Off(tick, channel, key);
    // The size before the push is the new note's index. An index stays valid when the vector
    // grows, where a pointer would not.
    open_[Slot(channel, key)] = notes_.size();
    notes_.push_back({tick, tick, channel, key, velocity});
  }
  void Off(std::uint64_t tick, std::uint8_t channel, std::uint8_t key) {
    std::size_t& open = open_[Slot(channel, key)];
    if (open == kNone) return;
    notes_[open].end = tick;
    open = kNone;
  }
  void EndAll(std::uint64_t tick) {
    for (std::size_t& open : open_) {
      if (open != kNone) notes_[open].end = tick;
      open = kNone;
    }
  }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;
  // Channel 9, key 36 gives 9 * 128 + 36 = 1188. The channel must be below 16 and the key below
  // 128, which ReadTrack ensures before it calls.
  static std::size_t Slot(std::uint8_t channel, std::uint8_t key) { return std::size_t{channel} * 128 + key; }

  std::vector<SongNote>& notes_;
  std::array<std::size_t, 16 * 128> open_;
};

// The cause when the track's events cannot be read, else nothing.
std::optional<std::string> ReadTrack(std::span<const std::uint8_t> bytes, SongTrack& track, MidiSong& song) {
  Cursor cursor(bytes);
  OpenNotes open(track.notes);
  std::uint64_t tick = 0;
  // 0 means no status yet; a real status byte has its high bit set.
  std::uint8_t running = 0;
  bool named = false;
  while (!cursor.AtEnd()) {
    const auto delta = cursor.Quantity();
    if (!delta) return "a delta time is cut off or longer than four bytes";
    tick += *delta;
    const auto first = cursor.Peek();
    if (!first) return "an event is missing after its delta time";
    if (*first == kMetaEvent) {
      cursor.Byte();
      const auto type = cursor.Byte();
      const auto length = cursor.Quantity();
      if (!type || !length) return "a meta event is cut off";
      const auto data = cursor.Take(*length);
      if (!data) return "a meta event is longer than its track";
      // The event's delta time is already in tick, so silence before it counts towards the track's
      // length. Bytes after it are not read.
      if (*type == kMetaEndOfTrack) break;
      if (*type == kMetaTrackName && !named) {
        track.name = Text(*data);
        named = true;
      } else if (*type == kMetaMarker) {
        song.markers.push_back({tick, Text(*data)});
      } else if (*type == kMetaTempo && data->size() == 3) {
        const std::uint32_t us = std::uint32_t{(*data)[0]} << 16 | std::uint32_t{(*data)[1]} << 8 | (*data)[2];
        // 07 A1 20 gives 500000, which is 120 bpm. Zero is dropped because the tempo is later used
        // as a divisor.
        if (us > 0) song.tempos.push_back({tick, us});
      } else if (*type == kMetaTimeSignature && data->size() >= 2 && (*data)[0] > 0 &&
                 (*data)[1] <= kMostDenominatorPower) {
        // The second byte is a power of two: 06 03 is 6/8.
        song.meters.push_back({tick, (*data)[0], 1u << (*data)[1]});
      }
      running = 0;  // a meta or system event cancels running status
      continue;
    }
    if (*first == kSysEx || *first == kSysExContinued) {
      cursor.Byte();
      const auto length = cursor.Quantity();
      if (!length || !cursor.Take(*length)) return "a system-exclusive event is cut off";
      running = 0;
      continue;
    }
    std::uint8_t status = running;
    if (*first & 0x80) {
      status = *cursor.Byte();
      // FF, F0 and F7 were taken above, so this catches F1 to F6 and F8 to FE.
      if (status >= kSysEx) return "a system message stands where only channel messages may";
      running = status;
    } else if (status == 0) {
      return "a data byte comes with no status before it";
    }
    const std::uint8_t kind = status & 0xF0;
    const std::uint8_t channel = status & 0x0F;
    const bool one_byte = kind == kProgramChange || kind == kChannelPressure;
    const auto data = cursor.Take(one_byte ? 1 : 2);
    if (!data) return "a channel message is cut off";
    if (((*data)[0] | (one_byte ? 0 : (*data)[1])) & 0x80) return "a channel message has a data byte above 127";
    // A note-on with velocity 0 counts as a note-off, so it falls to the branch below. Other
    // kinds, such as controllers, are read past and leave nothing in the song.
    if (kind == kNoteOn && (*data)[1] > 0) {
      open.On(tick, channel, (*data)[0], (*data)[1]);
    } else if (kind == kNoteOn || kind == kNoteOff) {
      open.Off(tick, channel, (*data)[0]);
    }
  }
  open.EndAll(tick);
  track.end = tick;
  return std::nullopt;
}

template <typename Event>
void SortByTick(std::vector<Event>& events) {
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
}

}  // namespace

Result<MidiSong> ReadMidiSong(std::span<const std::uint8_t> bytes, const std::string& name) {
  const auto fail = [&name](const std::string& cause) { return Error{name, cause}; };
  Cursor file(bytes);
  const auto magic = file.Take(4);
  if (!magic || Text(*magic) != "MThd") return fail("is not a MIDI file");
  const auto header_length = file.Big(4);
  if (!header_length || *header_length < kHeaderLength || file.Left() < *header_length)
    return fail("is not a MIDI file: its header is cut off");
  const auto header = *file.Take(*header_length);
  Cursor head(header);
  MidiSong song;
  // The length check above guarantees these six bytes, so none of the three reads comes back
  // empty.
  song.format = *head.Big(2);
  const unsigned track_count = *head.Big(2);
  const unsigned division = *head.Big(2);
  if (song.format > 2) return fail("is a MIDI file of an unknown format " + std::to_string(song.format));
  if (division & 0x8000) {
    // The high byte is minus the frames a second (24, 25, 29 for 29.97, 30), the low the ticks a frame.
    const unsigned frames = 256 - (division >> 8);
    // E7 28 is 256 - 231 = 25 frames of 40 ticks, so 1000 ticks a second.
    song.ticks_per_second = frames * (division & 0xFF);
    if (song.ticks_per_second == 0) return fail("has a time-code division of no ticks");
  } else {
    song.ticks_per_quarter = division;
    if (division == 0) return fail("has a division of no ticks a quarter note");
  }

  // Stops at the announced number of tracks; whatever follows the last of them is not read.
  while (!file.AtEnd() && song.tracks.size() < track_count) {
    const auto id = file.Take(4);
    const auto length = file.Big(4);
    if (!id || !length) return fail("is cut off in a chunk's header");
    const auto body = file.Take(*length);
    if (!body) return fail("is cut off: chunk " + std::to_string(song.tracks.size() + 1) + " is longer than the file");
    if (Text(*id) != "MTrk") continue;  // chunks of other kinds are skipped, as the format asks
    SongTrack& track = song.tracks.emplace_back();
    if (auto problem = ReadTrack(*body, track, song))
      return fail("track " + std::to_string(song.tracks.size()) + ": " + *problem);
    song.end = std::max(song.end, track.end);
  }
  if (song.tracks.size() < track_count)
    return fail("is cut off: it names " + std::to_string(track_count) + " tracks and holds " +
                std::to_string(song.tracks.size()));
  // Tracks were read one after another, so ticks can jump back where a new track begins. The
  // stable sort keeps events of one tick in the order read, earlier tracks first.
  SortByTick(song.tempos);
  SortByTick(song.meters);
  SortByTick(song.markers);
  return song;
}

}  // namespace korvane::preview
