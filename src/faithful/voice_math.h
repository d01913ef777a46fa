// Pitch and loudness as the chips define them, and as MIDI carries them: cents, dB and the square law.
#pragma once

#include <cstdint>

namespace korvane::faithful {

// Pitches are absolute cents: 100 x the MIDI note number, so A = 440 Hz is 6900.
inline constexpr double kCentsPerSemitone = 100.0;
inline constexpr int kMidiNotes = 128;
inline constexpr int kMidiValueMax = 127;
inline constexpr int kBendCenter = 8192;
inline constexpr int kBendMax = 16383;

// The chips' pitches at given clocks (Hz), from a table of logarithms built once.
class PitchTable {
 public:
  PitchTable(std::uint32_t fm_clock, std::uint32_t psg_clock);

  // An FM channel's pitch: F x clock / (144 x 2^(21 - block)) Hz, in cents; F-number 0-2047,
  // block 0-7. False when it plays no note (F-number 0, or outside MIDI's notes 0-127).
  bool Fm(int f_number, int block, double& cents) const;

  // A PSG tone's pitch: clock / (32 x period) Hz, period 0-1023, 0 playing as 1; false outside
  // notes 0-127.
  bool Psg(int period, double& cents) const;

 private:
  double fm_offset_;   // cents of F-number 1 in block 0
  double psg_offset_;  // cents of period 1
};

// `cents` moved by whole octaves to where a MIDI note reaches it (notes 0-127, with half a
// semitone either side): a patch sounding octaves above a high channel is written as its pitch
// class where it can be played, not as note 127 with its bend run out.
double IntoMidiNotes(double cents);

// The nearest equal-tempered note to `cents`.
int NearestNote(double cents);

// The MIDI value (0-127) that carries a level of `db` (0 or below) by the square law synthesizers
// follow: 127 x 10^(db / 40).
int MidiLevel(double db);

// The level in dB that a MIDI value of 1-127 stands for: 40 log10(value / 127).
double LevelOfMidi(int value);

// The pitch-bend value (0-16383) that moves `note` to `cents` with a range of `range` semitones.
int BendValue(double cents, int note, int range);

}  // namespace korvane::faithful
