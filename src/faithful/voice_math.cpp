#include "faithful/voice_math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "chips/sn76489_registers.h"
#include "chips/ym2612_registers.h"

namespace korvane::faithful {

namespace {

constexpr double kA4Hz = 440.0;
constexpr double kA4Cents = 6900.0;
constexpr double kSquareLawDb = 40.0;  // dB per decade of MIDI value: 20 log10(value^2)

constexpr double kCentsPerOctave = 1200.0;
constexpr int kLargestDivisor = 2047;  // F-numbers have 11 bits, periods 10

// 1200 x log2(n) for n = 1-2047: the pitch of every F-number and period is one addition away.
const std::array<double, kLargestDivisor + 1>& CentsOfNumbers() {
  static const auto table = [] {
    std::array<double, kLargestDivisor + 1> cents{};
    for (int n = 1; n <= kLargestDivisor; ++n) cents[n] = kCentsPerOctave * std::log2(n);
    return cents;
  }();
  return table;
}

// Half a semitone beyond either end still rounds to a note MIDI has.
constexpr double kLowestCents = -kCentsPerSemitone / 2;
constexpr double kPastHighestCents = (kMidiNotes - 1) * kCentsPerSemitone + kCentsPerSemitone / 2;
bool InMidiRange(double cents) { return cents >= kLowestCents && cents < kPastHighestCents; }

// Halves away from zero, as std::lround, without its call or a branch.
int RoundToInt(double value) { return static_cast<int>(value + std::copysign(0.5, value)); }

double CentsOfHz(double hz) { return kA4Cents + kCentsPerOctave * std::log2(hz / kA4Hz); }

}  // namespace

PitchTable::PitchTable(std::uint32_t fm_clock, std::uint32_t psg_clock)
    : fm_offset_(CentsOfHz(fm_clock / (double{kFmClockDivider} * std::ldexp(1.0, kFmBlockShift)))),
      psg_offset_(CentsOfHz(psg_clock / double{kPsgToneDivider})) {
  CentsOfNumbers();
}

bool PitchTable::Fm(int f_number, int block, double& cents) const {
  if (f_number <= 0) return false;
  cents = fm_offset_ + CentsOfNumbers()[f_number & kLargestDivisor] + kCentsPerOctave * block;
  return InMidiRange(cents);
}

bool PitchTable::Psg(int period, double& cents) const {
  cents = psg_offset_ - CentsOfNumbers()[std::clamp(period, 1, kLargestDivisor)];
  return InMidiRange(cents);
}

double IntoMidiNotes(double cents) {
  if (cents >= kPastHighestCents) return cents - kCentsPerOctave * (std::floor((cents - kPastHighestCents) / kCentsPerOctave) + 1);
  if (cents < kLowestCents) return cents + kCentsPerOctave * std::ceil((kLowestCents - cents) / kCentsPerOctave);
  return cents;
}

int NearestNote(double cents) {
  return std::clamp(RoundToInt(cents / kCentsPerSemitone), 0, kMidiNotes - 1);
}

int MidiLevel(double db) {
  // 127 x 10^(db / 40) rounds to v or more exactly when db reaches the level of v - 1/2: the
  // table of those levels answers without a power per call. Levels closer to 0 dB than the
  // lowest, 1/2, are cut into buckets narrower than the least gap between two levels (0.14
  // dB, between 126 and 127), each knowing the value at its lower edge: a step or two from it
  // is the answer, where a search of the whole table took seven.
  static constexpr double kLowestDb = -97.0;  // below the level of 1/2, -96.2 dB
  static constexpr int kBucketsPerDb = 8;
  static constexpr int kBuckets = -static_cast<int>(kLowestDb) * kBucketsPerDb;
  struct Levels {
    std::array<double, kMidiValueMax + 1> thresholds{};
    std::array<std::uint8_t, kBuckets> at_edge{};
  };
  static const Levels levels = [] {
    Levels table;
    auto& thresholds = table.thresholds;
    thresholds[0] = -std::numeric_limits<double>::infinity();
    for (int v = 1; v <= kMidiValueMax; ++v) thresholds[v] = kSquareLawDb * std::log10((v - 0.5) / kMidiValueMax);
    for (int b = 0; b < kBuckets; ++b) {
      const double edge = kLowestDb + static_cast<double>(b) / kBucketsPerDb;
      table.at_edge[b] = static_cast<std::uint8_t>(std::upper_bound(thresholds.begin(), thresholds.end(), edge) - thresholds.begin() - 1);
    }
    return table;
  }();
  const auto& thresholds = levels.thresholds;
  if (db >= 0.0) return kMidiValueMax;  // the commonest: an expression at its note's own level
  if (!(db > kLowestDb)) [[unlikely]]  // and NaN
    return static_cast<int>(std::upper_bound(thresholds.begin(), thresholds.end(), db) - thresholds.begin()) - 1;
  const int bucket = std::min(static_cast<int>((db - kLowestDb) * kBucketsPerDb), kBuckets - 1);
  // The largest v whose level db reaches, whatever the bucket's rounding: as the search found.
  int v = levels.at_edge[bucket];
  while (v < kMidiValueMax && thresholds[v + 1] <= db) ++v;
  while (thresholds[v] > db) --v;
  return v;
}

double LevelOfMidi(int value) {
  static const auto levels = [] {
    std::array<double, kMidiValueMax + 1> table{};
    table[0] = -std::numeric_limits<double>::infinity();
    for (int v = 1; v <= kMidiValueMax; ++v) table[v] = kSquareLawDb * std::log10(v / static_cast<double>(kMidiValueMax));
    return table;
  }();
  return levels[std::clamp(value, 0, kMidiValueMax)];
}

int BendValue(double cents, int note, int range) {
  const double semitones = (cents - note * kCentsPerSemitone) / kCentsPerSemitone;
  return std::clamp(RoundToInt(semitones / range * kBendCenter) + kBendCenter, 0, kBendMax);
}

}  // namespace korvane::faithful
