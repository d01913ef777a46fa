// The key a passage is in, told from how long each pitch class sounds in it.
#pragma once

#include <array>

namespace korvane::score {

struct Key {
  int fifths = 0;      // its signature: sharps (+) or flats (-), -5 to 6
  bool minor = false;
};

// The major or minor key whose Krumhansl-Kessler profile correlates best with `weights` (the
// time each pitch class sounds, C first, in any unit); C major for a passage of no notes.
Key FindKey(const std::array<double, 12>& weights);

}  // namespace korvane::score
