#include "score/drum_lines.h"

#include <array>

#include "faithful/drum_kinds.h"

namespace korvane::score {

namespace {

using faithful::DrumKind;

// The usual drum-set staff: the kick in the bottom space, the snare in the third, the toms
// around it, the cymbals as crosses above the staff's top line.
constexpr std::array<DrumLine, faithful::kDrumKinds> kLines = {{
    {'F', 4, "normal", "kick"},           // kKick
    {'C', 5, "normal", "snare"},          // kSnare
    {'B', 4, "x", "clap"},                // kClap
    {'A', 4, "normal", "low tom"},        // kLowTom
    {'D', 5, "normal", "mid tom"},        // kMidTom
    {'E', 5, "normal", "high tom"},       // kHighTom
    {'G', 5, "x", "closed hi-hat"},       // kClosedHat
    {'F', 5, "circle-x", "open hi-hat"},  // kOpenHat
    {'A', 5, "x", "crash"},               // kCrash
    {'B', 5, "x", "ride"},                // kRide
    {'C', 6, "x", "splash"},              // kSplash
    {'E', 4, "triangle", "other percussion"},  // kOther
}};

}  // namespace

DrumLine DrumLineOf(std::uint8_t key) { return kLines[static_cast<std::size_t>(faithful::KindOfNote(key))]; }

}  // namespace korvane::score
