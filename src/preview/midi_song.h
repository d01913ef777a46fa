// A Standard MIDI File read back into what a picture of it needs: tracks, notes, tempo, meter, markers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace korvane::preview {

// One sounding note, from its note-on to its note-off (or its track's end), in ticks.
struct SongNote {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // at least start
  std::uint8_t channel = 0;  // 0-15; 9 is General MIDI's drum channel (MIDI channel 10)
  std::uint8_t key = 0;      // 0-127
  std::uint8_t velocity = 0; // 1-127
};

struct SongTrack {
  std::string name;              // its first track name (FF 03), as stored: any bytes
  std::vector<SongNote> notes;   // in the order they start
  std::uint64_t end = 0;         // the tick of its last event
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
  unsigned format = 0;
  // Ticks a quarter note; for a time-code division (SMPTE), ticks a second and no tempo.
  unsigned ticks_per_quarter = 480;
  unsigned ticks_per_second = 0;  // non-zero for a time-code division
  std::vector<SongTrack> tracks;
  std::vector<TempoChange> tempos;   // of every track, by tick (a later one at the same tick after)
  std::vector<MeterChange> meters;   // likewise
  std::vector<SongMarker> markers;   // likewise
  std::uint64_t end = 0;             // the last track's end, in ticks
};

// Reads the file's bytes. Running status, system-exclusive and unknown meta events and chunks
// are taken as the format allows. A note-on over a key still sounding on its channel ends that
// note first; a note still sounding at its track's end ends there. Fails, naming `name`, on a
// file that is no MIDI file, is cut off or holds a malformed event.
Result<MidiSong> ReadMidiSong(std::span<const std::uint8_t> bytes, const std::string& name);

}  // namespace korvane::preview
