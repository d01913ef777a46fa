// An FM operator's envelope from its patch's rates: how far it has fallen a while after the key-on, and when it falls silent.
#pragma once

#include "chips/ym2612_registers.h"

namespace korvane::faithful {

// How far (dB) operator `op`'s envelope has fallen from its peak `seconds` after it peaked:
// down at the decay rate to the sustain level, then on at the sustain rate. `key_code` (0-31,
// Ym2612Registers::key_code) scales the rates.
double FallDb(const Ym2612Patch& patch, int op, int key_code, double seconds);

// Seconds from the key-on until operator `op`'s envelope has attacked and then fallen `db` below
// its peak; 0 for an operator that never attacks (it is never heard), infinity for one that
// holds above that. Averaged over the chip's increments: within a few ms of its render.
double SecondsToFall(const Ym2612Patch& patch, int op, int key_code, double db);

}  // namespace korvane::faithful
