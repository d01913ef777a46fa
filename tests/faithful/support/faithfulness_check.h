// The checker: what a MIDI file plays, frame by frame, held against the chips' own state.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "chip_reference.h"
#include "midi_reader.h"

namespace korvane::faithful::testing {

using korvane::testing::MidiEvent;
using korvane::testing::MidiFile;

// The MIDI channel (0-15) each lane plays on, -1 for a lane the file never plays. Channel 10
// (9) is shared: a "PSG noise" track's notes are the noise's, an "FM 3 drums" track's are FM
// 3's (heard and struck, their pitch not held against the voice's), every other track's the DAC's.
using ChannelMap = std::array<int, kLanes>;
ChannelMap FaithfulChannels();
// The classic conversion: channels by the key register's slot (FM 4-6 on 5-7), the DAC on 10.
ChannelMap ClassicChannels();

struct Figures {
  double heard = 0;            // of the frames a voice sounds at -60 dB or louder, those with its note sounding
  double false_sounding = 0;   // of the frames a lane's note sounds, those where its voice is silent
  double pitch_median = 0;     // cents, where both sound (tone voices)
  double pitch_p99 = 0;
  double level_median = 0;     // dB, where both sound and the voice is at -40 dB or louder
  double level_p95 = 0;
  double strikes_heard = 0;    // FM key-ons and noise strikes with a note-on within a frame
  double fm_note_ons_per_key_on = 0;
  std::uint64_t sounding_frames = 0;  // voice-frames at -60 dB or louder
  std::uint64_t strikes = 0;
};

Figures Check(const ChipReference& chips, const MidiFile& midi, const ChannelMap& channels);

// One line: "heard 99.9%, false 0.1%, pitch 0.0/0.3 cents, level 0.2/0.6 dB, strikes 100.0%, 1.00 note-ons a key-on".
std::string Describe(const Figures& figures);

}  // namespace korvane::faithful::testing
