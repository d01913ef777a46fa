// A made log that moves the way game music does: vibrato, a slide, fades, accents, a PSG melody, noise drums.
#pragma once

#include <cstdint>
#include <vector>

namespace korvane::faithful::testing {

// A GYMX log ("Made to Move", loop from frame 120) of about 20 s at 60 frames a second:
//   FM 1 a lead with accents (the carrier's level differs from note to note) and a vibrato of
//        +-30 cents at 6 Hz on every note after its first tenth of a second
//   FM 2 notes that slide into one another by up to two semitones over 8 frames, key-on each
//   FM 3 a held chord tone fading out by 30 dB and back in (algorithm 4: two carriers)
//   FM 4 a bass line, two frames of silence between notes
//   PSG 1 a melody with a decaying level per note; PSG 2 a legato line (pitch moves, no silence)
//   noise drums: white and periodic, struck every 12 frames, decaying over 6
std::vector<std::uint8_t> GameLikeLog();

// The cents of a GYM F-number and block at the NTSC clock, and the F-number nearest `cents` in `block`.
int FNumberOf(double cents, int block);
// The PSG period nearest `cents` at the NTSC clock.
int PsgPeriodOf(double cents);

}  // namespace korvane::faithful::testing
