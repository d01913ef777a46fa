// Which General MIDI drum (channel 10) plays each PSG noise kind, each DAC sample and each FM drum patch, one key to a sound.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <vector>

#include "faithful/drum_kinds.h"
#include "faithful/gm_programs.h"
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

// A distinct sample of the DAC's, as the kit plays it.
struct KitSample {
  std::size_t first = 0;     // its first play in VoiceTimeline::dac
  DacSample longest;         // its longest play, whose bytes tell what it is
  std::uint64_t plays = 0;
  double rate = 0;           // Hz: its most used stated rate, else the rate its bytes came at
  int instrument = kDrum;    // kDrum, or the sampled instrument's number
  DrumKind kind = DrumKind::kOther;  // a drum's
  DrumFeatures features;             // a drum's
  std::uint8_t note = 0;     // a drum's key; an instrument's own pitch
};

inline constexpr std::uint32_t kNoSample = UINT32_MAX;

// The DAC's samples told apart and each told what it is, and a note for each play.
struct DacKit {
  std::vector<KitSample> samples;     // in order of first play
  std::vector<std::uint32_t> sample_of;  // per play: its entry in `samples`; kNoSample without a loud byte
  std::vector<DacNote> notes;         // per play of VoiceTimeline::dac

  // Each play's note again from its sample's.
  void Renote(const VoiceTimeline& timeline);
};

// The kit of `timeline.dac`. A sample is the same drum wherever the log starts it at the same
// place in its PCM data; where the log names no place (a GYM log), wherever it has the same
// bytes or the beginning of them (cut short by the next drum). A sample the log streams at
// rates a semitone or more apart is an instrument: each play a note as far above the sample's
// own pitch (found in its bytes, else middle C) as its rate is above its most used rate; rates a
// few parts in a thousand apart are one. Every other sample is a drum of the kind its longest
// play's features tell (KindOf), on the kind's usual note until KeyDrums keys it. A sample
// without a loud byte plays nothing. Each distinct sample's bytes are measured once.
DacKit DacKitOf(const VoiceTimeline& timeline);

// The drums the PSG noise plays, from its records as logged: how often each is struck, each
// sounding record's drum, and the drum a short burst of it plays (NoiseDrumOfLength), as often.
class NoiseKeys {
 public:
  void Take(const VoiceRecord& record);
  // Strikes of drum `note` (0-127).
  std::uint64_t strikes(int note) const { return strikes_[note]; }
  bool plays(int note) const { return played_[note]; }

 private:
  std::array<std::uint64_t, 128> strikes_{};
  std::bitset<128> played_;
  bool sounding_ = false;
};

// The key each PSG noise drum (0-127) is written on.
using NoiseKeyMap = std::array<std::uint8_t, 128>;

// Channel 10's keys for the noise's drums, the kit's drums and the drum patches of `patches`
// (played as `uses` tell), no two sounds on one key: the sounds struck most first (among equals
// the noise's, then the DAC's, then the FM's), a noise drum on its own note if it is free, every
// sound else on the first free note of its kind (KindNotes; the noise's, KindOfNote of its own),
// else of its neighbour kind (NeighbourOf), else on a spare key. Sets each drum patch's
// drum_note and each drum sample's note, and gives the noise's keys.
NoiseKeyMap KeyDrums(DacKit& kit, const VoiceTimeline& timeline, std::vector<PatchChoice>& patches,
                     const std::vector<PatchUse>& uses, const NoiseKeys& noise);

// How loud a play sounds, in dB of full scale: its RMS raised by a drum's usual crest of 9 dB,
// no louder than its peak; -96 for silence.
double LoudnessDb(const DacSample& sample);

// The pitch, as a MIDI note, of 8-bit unsigned `bytes` played at `rate` bytes a second: the
// period its waveform repeats at most strongly, or `fallback` when it repeats at none.
int SamplePitch(std::span<const std::uint8_t> bytes, double rate, int fallback);

}  // namespace korvane::faithful
