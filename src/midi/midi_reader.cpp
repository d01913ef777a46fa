/*
 * Walks the bytes of a MIDI file once from front to back, checking that enough bytes remain before
 * it reads them. ReadMidiEvents checks the header chunk, then gives each track chunk's range to a
 * fresh TrackReader, whose Read decodes delta times and events and passes them to the sink. Faults
 * travel up as strings, an empty one meaning success. Nothing is held back until the end, so a
 * sink may already have a header, tracks and events when a fault is returned.
 */
#include "midi/midi_reader.h"

#include "midi/midi_messages.h"

namespace korvane::midi {

namespace {

constexpr std::size_t kMostLengthBytes = 4;

std::string At(std::size_t offset, const std::string& what) { return "byte " + std::to_string(offset) + ": " + what; }

// Does no bounds check of its own: callers compare sizes first. For the two bytes 01 E0, value
// goes from 0 to 1, then to 1 << 8 | 0xE0 = 480.
std::uint32_t BigEndian(std::span<const std::uint8_t> file, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | file[at + i];
  return value;
}

// Data bytes of a channel message, by the high nibble of its status.
std::size_t DataBytes(std::uint8_t status) { return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2; }

// One track chunk's data, [at, end) of the file.
class TrackReader {
 public:
  TrackReader(std::span<const std::uint8_t> file, std::size_t at, std::size_t end, std::size_t track)
      : file_(file), at_(at), end_(end), track_(track) {}

  // The fault, or empty; the events read before it handed to `sink`.
  std::string Read(MidiEventSink& sink) {
    // Zero means that no status is in effect; it can't be mistaken for one, since a status byte
    // has its top bit set.
    std::uint8_t running = 0;
    std::uint64_t tick = 0;
    while (at_ < end_) {
      MidiEvent event;
      if (auto fault = ReadLength(event.delta); !fault.empty()) return fault;
      if (at_ >= end_) return At(at_, "a delta time without its event");
      tick += event.delta;
      event.tick = tick;
      event.track = track_;
      event.offset = at_;
      const std::uint8_t status = file_[at_];
      if (status == 0xFF || status == 0xF0 || status == 0xF7) {
        if (auto fault = ReadLongEvent(event); !fault.empty()) return fault;
        // A meta or system exclusive event ends running status, so the next channel message must
        // bring its own status byte.
        running = 0;
        // The end-of-track event reaches the sink before the two checks on it below, so a fault
        // may still follow it.
        sink.Event(event);
        if (status != 0xFF || event.meta != kMetaEndOfTrack) continue;
        if (!event.data.empty()) return At(event.offset, "an end-of-track event with data");
        if (at_ != end_) return At(event.offset, "an end-of-track event before the end of its track");
        return {};
      }
      if (status & 0x80) {
        if (status >= 0xF0) return At(event.offset, "a system message in a track");
        running = status;
        ++at_;
      } else if (running == 0) {
        return At(event.offset, "data without a status byte");
      } else {
        // at_ stays where it is: the byte just looked at is already the message's first data byte.
        event.running_status = true;
      }
      event.status = running;
      const std::size_t data = DataBytes(running);
      if (end_ - at_ < data) return At(event.offset, "a channel message cut off");
      for (std::size_t i = 0; i < data; ++i) {
        // Sinks rely on this limit: midi_song.cpp uses data1 as an index into 128 keys.
        if (file_[at_ + i] & 0x80) return At(at_ + i, "a data byte of 0x80 or more");
      }
      event.data1 = file_[at_];
      if (data == 2) event.data2 = file_[at_ + 1];
      at_ += data;
      sink.Event(event);
    }
    return At(end_, "a track without its end-of-track event");
  }

 private:
  // A variable-length number of at most four bytes, with no leading zero group.
  std::string ReadLength(std::uint32_t& value) {
    const std::size_t start = at_;
    value = 0;
    for (std::size_t count = 1;; ++count) {
      if (at_ >= end_) return At(start, "a variable-length number runs past the end of its track");
      const std::uint8_t byte = file_[at_++];
      // Only the first byte is tested, and a lone 00, which is how zero is written, passes.
      if (count == 1 && byte == 0x80) return At(start, "a variable-length number has a leading zero group");
      // Seven bits a byte, highest group first: 81 48 gives 1, then 1 << 7 | 0x48 = 200. Four
      // bytes make 28 bits, which fit in value.
      value = value << 7 | (byte & 0x7F);
      if ((byte & 0x80) == 0) return {};
      if (count == kMostLengthBytes) return At(start, "a variable-length number is longer than four bytes");
    }
  }

  // A meta event (FF type length data) or a system exclusive (F0/F7 length data).
  std::string ReadLongEvent(MidiEvent& event) {
    event.status = file_[at_++];
    const bool meta = event.status == 0xFF;
    if (meta) {
      if (at_ >= end_) return At(event.offset, "a meta event cut off");
      event.meta = file_[at_++];
    }
    std::uint32_t length = 0;
    if (auto fault = ReadLength(length); !fault.empty()) return fault;
    // at_ never passes end_, so the subtraction can't wrap, however large the length read from the
    // file.
    if (end_ - at_ < length)
      return At(event.offset, meta ? "a meta event runs past the end of its track"
                                   : "a system exclusive event runs past the end of its track");
    event.data = file_.subspan(at_, length);
    at_ += length;
    return {};
  }

  std::span<const std::uint8_t> file_;
  std::size_t at_;
  std::size_t end_;
  std::size_t track_;
};

}  // namespace

std::string ReadMidiEvents(std::span<const std::uint8_t> file, MidiEventSink& sink) {
  // The size test comes first, as it covers this read and the other header reads below.
  if (file.size() < 14 || BigEndian(file, 0, 4) != 0x4D546864) return At(0, "no header chunk");
  if (BigEndian(file, 4, 4) != 6) return At(4, "a header chunk not of length 6");
  MidiHeader header;
  header.format = static_cast<int>(BigEndian(file, 8, 2));
  header.tracks = BigEndian(file, 10, 2);
  header.division = static_cast<int>(BigEndian(file, 12, 2));
  if (header.format > 1) return At(8, "format " + std::to_string(header.format));
  if (header.format == 0 && header.tracks != 1) {
    return At(10, "format 0 with " + std::to_string(header.tracks) + " tracks");
  }
  if (header.division == 0) return At(12, "division 0");
  if (header.division & 0x8000) return At(12, "a division in SMPTE frames, not ticks per quarter note");
  sink.Header(header);
  std::size_t at = 14;
  for (std::size_t track = 0; track < header.tracks; ++track) {
    if (file.size() - at < 8 || BigEndian(file, at, 4) != 0x4D54726B) return At(at, "a missing track chunk");
    const std::uint32_t length = BigEndian(file, at + 4, 4);
    at += 8;
    // The fault points at the chunk's length field, four bytes before its data.
    if (file.size() - at < length) return At(at - 4, "a track chunk runs past the end of the file");
    sink.TrackStart(track);
    if (auto fault = TrackReader(file, at, at + length, track).Read(sink); !fault.empty()) return fault;
    // Read succeeds only when it stopped exactly at the track's end, so this lands on the next
    // chunk's header or the end of the file.
    at += length;
  }
  if (at != file.size()) return At(at, "bytes after the last track");
  return {};
}

}  // namespace korvane::midi
