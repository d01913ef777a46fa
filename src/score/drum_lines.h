// Where each kind of drum sits on a percussion staff, and the notehead it is written with.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvane::score {

struct DrumLine {
  char step = 'C';            // the staff position, read as in the treble clef
  int octave = 5;
  std::string_view notehead;  // "normal", "x", "circle-x"...
  std::string_view name;      // the kind's, for the instrument list
};

// The line of General MIDI drum note `key` (35-81), one line a kind of drum (faithful/drum_kinds.h),
// so that the two keys a kind takes in turn share their line; any other key on the line of the
// other percussion.
DrumLine DrumLineOf(std::uint8_t key);

}  // namespace korvane::score
