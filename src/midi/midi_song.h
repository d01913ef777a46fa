// A Standard MIDI File read back into what a picture or a score of it needs: tracks, notes, tempo, meter, markers.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace korvane::midi {

// One sounding note, from its note-on to its note-off (or its track's end), in ticks.
struct SongNote {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // at least start
  std::uint8_t channel = 0;  // 0-15; 9 is General MIDI's drum channel (MIDI channel 10)
  std::uint8_t key = 0;      // 0-127
  std::uint8_t velocity = 0; // 1-127
};

struct SongTrack {
  std::string name;                          // its first track name (FF 03), as stored: any bytes
  std::array<std::bitset<128>, 16> keys;     // a channel's: each key a note of it starts on
  std::uint64_t end = 0;                     // the tick of its last event

  bool HasNotes() const;
};

struct TempoChange {
  std::uint64_t tick = 0;
  std::uint32_t us_per_quarter = 500000;  // FF 51's three bytes
};

struct MeterChange {
  std::uint64_t tick = 0;
  unsigned numerator = 4;    // beats a bar, at least 1
  unsigned denominator = 4;  // the beat's note value: 1, 2, 4, 8 ... 64
};

struct SongMarker {
  std::uint64_t tick = 0;
  std::string text;  // FF 06's bytes
};

struct MidiSong {
  unsigned format = 0;             // 0 or 1
  unsigned ticks_per_quarter = 480;
  std::vector<SongTrack> tracks;
  std::vector<TempoChange> tempos;   // of every track, by tick (a later one at the same tick after)
  std::vector<MeterChange> meters;   // likewise
  std::vector<SongMarker> markers;   // likewise, only the loop's: "loopStart" and "loopEnd"
  std::uint64_t end = 0;             // the last track's end, in ticks
};

// Reads the file's bytes with the strict reader (midi/midi_reader.h), all but its notes: those
// ReadSongNotes hands on one by one, as a long song's are too many to hold. Fails, naming
// `name`, on what that reader refuses, with its fault.
Result<MidiSong> ReadMidiSong(std::span<const std::uint8_t> bytes, const std::string& name);

// What takes a song's notes as they end.
class SongNoteSink {
 public:
  virtual ~SongNoteSink() = default;
  // `order`: the note's place among those of its track on its channel, from 0, in the order
  // they start (which is not the order they end in).
  virtual void Note(std::size_t track, std::size_t order, const SongNote& note) = 0;
};

// Hands `sink` each note of the file, which ReadMidiSong has read. A note-on over a key still
// sounding on its channel ends that note first; a note still sounding at its track's end ends
// there.
void ReadSongNotes(std::span<const std::uint8_t> bytes, SongNoteSink& sink);

}  // namespace korvane::midi
