#include "faithful/voice_math.h"

#include <algorithm>
#include <cmath>

namespace korvane::faithful {

namespace {

constexpr double kA4Hz = 440.0;
constexpr double kA4Cents = 6900.0;
constexpr double kFmDivider = 144.0;  // the YM2612's clock divided per output sample
constexpr int kBlockShift = 21;       // F-number and block: 2^(21 - block)
constexpr double kPsgDivider = 32.0;
constexpr double kSquareLawDb = 40.0;  // dB per decade of MIDI value: 20 log10(value^2)

bool HzToCents(double hz, double& cents) {
  if (!(hz > 0)) return false;
  cents = kA4Cents + 1200.0 * std::log2(hz / kA4Hz);
  // Half a semitone beyond either end still rounds to a note MIDI has.
  return cents >= -50.0 && cents < (kMidiNotes - 1) * kCentsPerSemitone + 50.0;
}

}  // namespace

bool FmPitchCents(int f_number, int block, std::uint32_t clock, double& cents) {
  const double hz = f_number * static_cast<double>(clock) / (kFmDivider * std::ldexp(1.0, kBlockShift - block));
  return HzToCents(hz, cents);
}

bool PsgPitchCents(int period, std::uint32_t clock, double& cents) {
  return HzToCents(static_cast<double>(clock) / (kPsgDivider * std::max(period, 1)), cents);
}

int NearestNote(double cents) {
  return std::clamp(static_cast<int>(std::lround(cents / kCentsPerSemitone)), 0, kMidiNotes - 1);
}

int MidiLevel(double db) {
  const double value = kMidiValueMax * std::pow(10.0, std::min(db, 0.0) / kSquareLawDb);
  return std::clamp(static_cast<int>(std::lround(value)), 0, kMidiValueMax);
}

double LevelOfMidi(int value) { return kSquareLawDb * std::log10(value / static_cast<double>(kMidiValueMax)); }

int BendValue(double cents, int note, int range) {
  const double semitones = (cents - note * kCentsPerSemitone) / kCentsPerSemitone;
  const long value = std::lround(semitones / range * kBendCenter) + kBendCenter;
  return static_cast<int>(std::clamp(value, 0L, static_cast<long>(kBendMax)));
}

}  // namespace korvane::faithful
