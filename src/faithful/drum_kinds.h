// The kinds of drum a sound can be, told from its waveform's features, and the General MIDI notes each kind plays.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace korvane::faithful {

enum class DrumKind : std::uint8_t {
  kKick, kSnare, kClap, kLowTom, kMidTom, kHighTom, kClosedHat, kOpenHat, kCrash, kRide, kSplash, kOther,
};
inline constexpr int kDrumKinds = 12;

// "kick", "snare", "clap", "low tom"... "other percussion".
std::string_view DrumKindName(DrumKind kind);

// What a drum sample sounds like, measured over its bytes.
struct DrumFeatures {
  double length_ms = 0;
  double decay_ms = 0;     // from its start until it last sounds within 20 dB of its loudest moment
  double centroid_hz = 0;  // where its energy's middle lies, over its first 200 ms
  double spread_hz = 0;    // how far about the centroid the energy spreads
  double low = 0;          // share of the energy below 150 Hz: a kick's thump
  double body = 0;         // share below 1 kHz: none in a hi-hat, a snare's shell in a snare
  double tone = 0;         // 0-1: how nearly its first 80 ms repeat at one period (1 a pure tone, 0 noise)
  double pitch_hz = 0;     // that period's frequency; 0 when it has none
  double fall = 0;         // semitones its pitch falls from its first 30 ms to the next 60 (by crossings)
  int reattacks = 0;       // how often its loudness swells again within its first 80 ms: a clap's hands
};

// The features of 8-bit unsigned `bytes` (midpoint 0x80) played at `rate` bytes a second, which
// last `length` bytes in all (the bytes may be its beginning alone). Reads at most the first
// second's bytes, so that a sample costs no more than a second of it; `rate` is taken as
// 1,000-96,000.
DrumFeatures FeaturesOf(std::span<const std::uint8_t> bytes, double rate, std::uint64_t length);

// The features of a rendered sound, 16-bit `points` at `rate` Hz from its start: measured as
// FeaturesOf measures a DAC sample, the points scaled to 8 bits at their peak as a sample
// would hold them, so that one table tells both.
DrumFeatures FeaturesOfPoints(std::span<const std::int16_t> points, double rate);

// The kind by the first row of the kinds' table the features fit.
DrumKind KindOf(const DrumFeatures& features);

// The kind a General MIDI drum note (35-81) belongs to: the first kind that lists it, else kOther.
DrumKind KindOfNote(int note);

// The kind's notes, its usual one first: the notes two sounds of one kind take in turn. A tom
// kind's notes run from its lower to its higher (41 and 43 low, 45 and 47 middle, 48 and 50 high).
std::span<const std::uint8_t> KindNotes(DrumKind kind);

// The kind whose notes a sound of `kind` takes next, once its own are taken: a third kick takes
// a low tom's, a third snare a clap's, a second open hi-hat a closed one's.
DrumKind NeighbourOf(DrumKind kind);

// The tom kind of a drum pitched at `hz`: low below 130 Hz, middle below 200 Hz, else high.
DrumKind TomOfPitch(double hz);

}  // namespace korvane::faithful
