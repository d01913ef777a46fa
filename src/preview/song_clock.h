// Where a song's ticks fall in seconds through its tempo map, and where its bars and beats start.
#pragma once

#include <cstdint>
#include <vector>

#include "midi/midi_song.h"

namespace korvane::preview {

class SongClock {
 public:
  // Before the first tempo change a quarter note lasts 500,000 us (120 bpm), as the format says.
  explicit SongClock(const midi::MidiSong& song);
  // Seconds from the song's start to `tick`.
  double Seconds(std::uint64_t tick) const;

 private:
  struct Segment {
    std::uint64_t tick;
    double seconds;           // at `tick`
    double seconds_per_tick;  // from `tick` on
  };
  std::vector<Segment> segments_;  // by tick, the first at 0
};

struct Bar {
  std::uint64_t tick = 0;      // where it starts
  unsigned number = 1;         // counted from 1
  unsigned beats = 4;          // its meter's numerator
  double beat_ticks = 480;     // one beat's length
};

// The bars that start from tick 0 to `song.end`, at most `most` of them. A meter (4/4 until the
// first) holds from its tick on; one that falls inside a bar starts a new bar there.
std::vector<Bar> Bars(const midi::MidiSong& song, std::size_t most);

}  // namespace korvane::preview
