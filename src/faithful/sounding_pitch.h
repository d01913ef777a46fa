// The pitch an FM patch sounds at against its channel's frequency: which operators set it, and the octave (or more) that puts it from the channel's.
#pragma once

#include "chips/ym2612_registers.h"

namespace korvane::faithful {

// The fundamental of a patch, in halves of its channel's frequency (1-30: 1 an octave below,
// 2 the channel's own, 4 an octave above, 6 a twelfth above): the greatest common divisor of
// twice the multiples of the operators that are heard or audibly shape what is heard, a
// multiple of 0 counting as one half. A carrier well below the loudest carrier is not heard; a
// modulator shapes what it modulates unless it is too quiet, dies away at once or never sounds
// (see the table in the source for the levels). A patch none of whose carriers ever attacks
// sounds nothing, and keeps its channel's frequency (2). `key_code` (0-31, Ym2612Registers::key_code)
// is the note's the patch was found with, for the envelopes' rate scaling: decided once per
// patch, so that a patch plays in one octave whatever its notes.
int SoundingHalves(const Ym2612Patch& patch, int key_code);

// The same as an interval in cents: 1200 x log2(halves / 2), so 0 for a patch that sounds its
// channel's frequency, -1200 for one an octave below.
double SoundingCents(const Ym2612Patch& patch, int key_code);

}  // namespace korvane::faithful
