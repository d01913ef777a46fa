// A MIDI song laid out as a score: measures from its metres, each track's notes quantised to the grid and folded as a musician writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "midi/midi_song.h"

namespace korvane::score {

// Every time below is in divisions from the song's start: `Score::divisions` a quarter note.
struct Measure {
  std::uint64_t start = 0;
  std::uint64_t length = 0;       // at least 1
  unsigned beats = 4;             // its metre, as its time signature reads
  unsigned beat_type = 4;
  bool pickup = false;            // the song's incomplete first bar, shown in the next bar's metre
  bool repeat_start = false;      // |: before it
  bool repeat_end = false;        // :| after it
  std::optional<int> fifths{};      // a key signature from here on: sharps (+) or flats (-), -6 to 6
  bool minor = false;             // the key found is the minor of `fifths`
};

// A beat of `measure`, in divisions: three eighths in a compound metre (6/8, 9/8, 12/8), else
// the beat type's.
std::uint64_t BeatOf(const Measure& measure, unsigned divisions);

// Where `at` (within `measure`) falls in the bar as its beats count: a pickup is a bar's end.
std::uint64_t OffsetInBar(const Measure& measure, std::uint64_t at, unsigned divisions);

struct TempoMark {
  std::uint64_t at = 0;
  double bpm = 120;  // quarter notes a minute
};

// Notes that start together in one voice, or what was played in their place shorter than the grid.
struct Chord {
  std::uint64_t start = 0;
  std::uint64_t length = 1;             // at least 1; never past the next chord's start
  std::vector<std::uint8_t> keys{};       // MIDI keys, ascending, none twice
  std::vector<std::uint8_t> graces{};     // keys played just before it, in their order
  bool arpeggio = false;                // its keys were struck one after another, faster than the grid
  bool arpeggio_down = false;           // that from the highest down
  bool trill = false;                   // its key and the one a step above alternated faster than the grid
  bool staccato = false;                // sounded for at most half its length, the rest of it silence
};

struct Part {
  std::string name{};        // the track's name
  bool percussion = false;   // every note on channel 10: keys are General MIDI drums
  std::uint8_t channel = 0;  // its first note's, 0-15
  std::vector<Chord> chords{}; // by start
};

struct Score {
  std::string title{};       // the first track's name when it holds no notes (the conductor's)
  unsigned divisions = 4;    // a quarter note's: a 16th is 1, or finer where a metre counts shorter notes
  std::vector<Measure> measures{};
  std::vector<TempoMark> tempos{};  // where the tempo changes, the first at 0
  std::vector<Part> parts{};        // one a track with notes, in the file's order
};

// The score of `song`, whose notes ReadSongNotes handed on: `notes[t]` the notes of track t,
// each track's in any order. Each onset and end is rounded to the nearest grid point (a 16th,
// or the shortest note value a metre counts), so no onset moves by more than half of it. Onsets
// that round to one grid point are folded: notes struck within a 32nd while the first sounds
// become one chord, arpeggiated when struck one after another, and what leads into the last
// such chord its grace notes; two keys a step apart alternating faster than the grid (four
// notes or more) become a trill on the lower. Overlapping notes of one track are cut at the
// next onset. A note followed by silence lasts to the end of the eighth or beat it starts,
// staccato when it sounded for at most half of that; a drum to the next onset or beat, as one
// note value. Tempos lasting less than a beat give way to the next. The
// measures run over the meter changes to the song's end; a first bar shorter than the next
// is a pickup; the loop markers become repeats on the nearest bar lines; a key signature is
// found for the intro and for the loop. Fails, naming `name`, for a song of more than 50,000
// bars (hours of music, or of silence).
Result<Score> Notate(const midi::MidiSong& song, const std::vector<std::vector<midi::SongNote>>& notes,
                     const std::string& name);

}  // namespace korvane::score
