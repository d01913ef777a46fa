/*
 * Turns the bytes of a MIDI file into per-track event lists, throwing at the first departure from
 * the layout it accepts. One cursor walks the header and chunk heads, and a second, bounded to the
 * chunk's declared length, feeds the event loop. That loop sums delta times into absolute ticks
 * and must end exactly where the chunk does.
 */
#include "midi_reader.h"

#include <stdexcept>

namespace korvane::faithful::testing {

namespace {

// Keeps a reference to the bytes, so the vector must outlive the cursor. Every read goes through
// Byte(), which makes its bounds check cover them all.
class Cursor {
 public:
  Cursor(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t end) : bytes_(bytes), at_(at), end_(end) {}
  bool done() const { return at_ >= end_; }
  std::size_t at() const { return at_; }
  std::uint8_t Byte() {
    if (at_ >= end_) Fail("cut off");
    return bytes_[at_++];
  }
  std::uint32_t Number(int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | Byte();
    return value;
  }
  // Seven bits a byte, high group first, bit 7 meaning more follow: 83 60 gives 3 x 128 + 96 =
  // 480.
  std::uint64_t VariableLength() {
    std::uint64_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint8_t byte = Byte();
      value = value << 7 | (byte & 0x7F);
      if ((byte & 0x80) == 0) return value;
    }
    Fail("variable-length quantity longer than 4 bytes");
  }
  std::uint8_t DataByte() {
    const std::uint8_t byte = Byte();
    if (byte & 0x80) Fail("data byte with bit 7 set");
    return byte;
  }
  // The offset is that of the next unread byte, so a rejected data byte lies one before it.
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("MIDI offset " + std::to_string(at_) + ": " + what);
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_;
  std::size_t end_;
};

std::vector<MidiEvent> ReadTrack(Cursor& in, std::size_t track, std::string& name) {
  std::vector<MidiEvent> events;
  std::uint64_t tick = 0;
  std::uint8_t running = 0;
  while (true) {
    if (in.done()) in.Fail("track ends without FF 2F 00");
    MidiEvent event;
    tick += in.VariableLength();
    event.tick = tick;
    event.track = track;
    std::uint8_t status = in.Byte();
    if (status == 0xFF) {
      event.status = 0xFF;
      event.meta = in.Byte();
      const std::uint64_t length = in.VariableLength();
      for (std::uint64_t i = 0; i < length; ++i) event.text.push_back(static_cast<char>(in.Byte()));
      if (event.meta == 0x03 && name.empty()) name = event.text;
      events.push_back(event);
      if (event.meta == 0x2F) {
        if (!in.done()) in.Fail("events after the end of track");
        return events;
      }
      continue;
    }
    if (status == 0xF0 || status == 0xF7) in.Fail("system exclusive is not expected");
    bool have_first = false;
    // Under running status the byte just read is already the first data byte, its bit 7 known to
    // be clear, so it must not be read again.
    if ((status & 0x80) == 0) {
      if (running == 0) in.Fail("running status without a status");
      event.data1 = status;
      have_first = true;
      status = running;
    }
    running = status;
    event.status = status;
    if (!have_first) event.data1 = in.DataByte();
    const std::uint8_t kind = status & 0xF0;
    // Program change (C0) and channel pressure (D0) carry a single data byte; data2 stays 0.
    if (kind != 0xC0 && kind != 0xD0) event.data2 = in.DataByte();
    events.push_back(event);
  }
}

}  // namespace

MidiFile ReadMidi(const std::vector<std::uint8_t>& bytes) {
  Cursor in(bytes, 0, bytes.size());
  MidiFile file;
  if (in.Number(4) != 0x4D546864) in.Fail("no MThd");
  if (in.Number(4) != 6) in.Fail("header length is not 6");
  file.format = static_cast<int>(in.Number(2));
  const std::uint32_t count = in.Number(2);
  file.division = static_cast<int>(in.Number(2));
  // Bit 15 set would mean SMPTE time, which has no quarter notes to count.
  if (file.division == 0 || (file.division & 0x8000)) in.Fail("division not in ticks per quarter note");
  for (std::uint32_t track = 0; track < count; ++track) {
    if (in.Number(4) != 0x4D54726B) in.Fail("no MTrk");
    const std::uint32_t length = in.Number(4);
    if (in.at() + length > bytes.size()) in.Fail("track longer than the file");
    Cursor body(bytes, in.at(), in.at() + length);
    std::string name;
    file.tracks.push_back(ReadTrack(body, track, name));
    file.track_names.push_back(name);
    // The body cursor moved on its own, so the outer one still has to step over the chunk.
    for (std::uint32_t i = 0; i < length; ++i) in.Byte();
  }
  if (!in.done()) in.Fail("bytes after the last track");
  return file;
}

}  // namespace korvane::faithful::testing
