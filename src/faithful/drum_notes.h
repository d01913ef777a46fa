// Which General MIDI drum (channel 10) plays each PSG noise kind and each DAC sample.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "faithful/voice_timeline.h"

namespace korvane::faithful {

// The drum of a noise kind: white noise by rate (0-2 fastest to slowest, 3 following tone 3)
// 44 pedal hi-hat, 40 electric snare, 39 hand clap, 46 open hi-hat; periodic noise, a low buzz,
// 48, 45, 41 and 43, toms from high to low. None of them is a note a DAC sample gets (the
// lengths below make two that are, 42 and 35).
std::uint8_t NoiseDrumNote(bool white, int rate);

// The drum a noise burst of `drum` (a NoiseDrumNote) plays for `samples` at 44,100 Hz, in a log of
// `frame_samples` a frame. Bursts of about 3 frames or less following tone 3 are struck dead:
// white noise the closed hi-hat (42), not the open one (46); periodic noise, its buzz a thump,
// the acoustic bass drum (35), not the high floor tom (43). Every other drum is the same whatever
// its length.
std::uint8_t NoiseDrumOfLength(std::uint8_t drum, std::uint64_t samples, std::uint64_t frame_samples);

// What a DAC sample plays: a drum on the percussion channel, or a note of a sampled instrument.
inline constexpr int kDrum = -1;
struct DacNote {
  std::uint8_t note = 0;   // the drum, or the pitch
  int instrument = kDrum;  // kDrum, or the sampled instrument's number from 0, by first play
};

// One entry per sample of `timeline.dac`. A sample is the same drum wherever the log starts it
// at the same place in its PCM data; where the log names no place (a GYM log), wherever it has
// the same bytes or the beginning of them (cut short by the next drum). A sample the log
// streams at rates a semitone or more apart is an instrument: each play a note as far above the
// sample's own pitch (found in its bytes, else middle C) as its rate is above its most used
// rate; rates a few parts in a thousand apart are one. The drums are ranked by brightness
// (midpoint crossings per byte of their longest play; the longer first among equals): the
// dullest gets the kick (36), the brightest the closed hi-hat (42), the middle one the snare
// (38), and the rest, from the dull end, 49, 51, 37, 50, 47, 56, 52, 55, 57, 53, 35, 54, 60-81
// in turn, round again past the last. A sample without a loud byte gets a drum of no length.
std::vector<DacNote> DacNotes(const VoiceTimeline& timeline);

// The pitch, as a MIDI note, of 8-bit unsigned `bytes` played at `rate` bytes a second: the
// period its waveform repeats at most strongly, or `fallback` when it repeats at none.
int SamplePitch(std::span<const std::uint8_t> bytes, double rate, int fallback);

}  // namespace korvane::faithful
