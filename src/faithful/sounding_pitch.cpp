#include "faithful/sounding_pitch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "chips/genesis_timing.h"

namespace korvane::faithful {

namespace {

// What keeps an operator from setting the pitch, tuned by ear on real logs' FM voices rendered
// alone (bench/render/pitch_check: the fundamental YIN hears there against the written note).
constexpr double kCarrierBelowLoudestDb = 12;  // a carrier this far below the loudest is not heard
constexpr double kModulatorDb = 40;            // a carrier's modulator this far down shapes too little
constexpr double kDeeperModulatorDb = 12;      // and a modulator's modulator this far down
constexpr double kDecayDb = 24;                // an envelope that falls this much within
constexpr double kDecayWindowSeconds = 0.300;  // this long of the key-on has gone before it is heard

// The operators (bit n: operator n+1) each operator 1-4 modulates, by algorithm 0-7; operator
// 1's feedback only colours its own sound, at its own multiple.
constexpr std::array<std::array<std::uint8_t, kOperators>, 8> kModulates = {{
    {0b0010, 0b0100, 0b1000, 0},  // 0: 1 > 2 > 3 > 4
    {0b0100, 0b0100, 0b1000, 0},  // 1: (1 + 2) > 3 > 4
    {0b1000, 0b0100, 0b1000, 0},  // 2: (1 + (2 > 3)) > 4
    {0b0010, 0b1000, 0b1000, 0},  // 3: ((1 > 2) + 3) > 4
    {0b0010, 0, 0b1000, 0},       // 4: 1 > 2, 3 > 4
    {0b1110, 0, 0, 0},            // 5: 1 > 2, 3 and 4
    {0b0010, 0, 0, 0},            // 6: 1 > 2, 3 and 4 alone
    {0, 0, 0, 0},                 // 7: all four alone
}};

// The envelope generator: it steps once every 3 output samples (the clock / 144), in steps of
// 96 dB / 1024. A rate register R (attack, decay, sustain 0-31) runs at 2R plus the key's
// scaling (0 stays 0), 0-63; at rate r it moves (4 + r % 4) / 8 x 2^(r / 4 - 11) steps a tick
// on average, never more than 8 (the chip's increment tables, averaged over their 8 ticks).
constexpr double kEnvelopeTicksPerSecond = kNtscFmClock / (144.0 * 3.0);
constexpr double kEnvelopeStepDb = 96.0 / 1024.0;
constexpr int kEnvelopeSteps = 1023;
constexpr int kSustainLevelSteps = 32;  // a step of the sustain level, 3 dB; 15 means all the way

int EffectiveRate(int rate, int rate_scaling, int key_code) {
  if (rate == 0) return 0;
  return std::min(63, 2 * rate + (key_code >> (3 - rate_scaling)));
}

double StepsPerTick(int effective_rate) {
  if (effective_rate < 4) return 0;  // rates below 4 never step
  const double speed = (4 + effective_rate % 4) / 8.0 * std::ldexp(1.0, effective_rate / 4 - 11);
  return std::min(speed, 8.0);
}

// How far (dB) an operator's envelope has fallen from its peak by the end of the window:
// down at the decay rate to the sustain level, then on at the sustain rate.
double DecayWithinWindow(const Ym2612Patch& patch, int op, int key_code) {
  const double ticks = kDecayWindowSeconds * kEnvelopeTicksPerSecond;
  const int scaling = patch.rate_scaling(op);
  const double decay = StepsPerTick(EffectiveRate(patch.decay_rate(op), scaling, key_code));
  const double sustain = StepsPerTick(EffectiveRate(patch.sustain_rate(op), scaling, key_code));
  const int level = patch.sustain_level(op);
  const double floor = level == 15 ? kEnvelopeSteps : level * kSustainLevelSteps;
  double steps = decay * ticks;
  if (steps > floor) steps = decay > 0 ? floor + sustain * (ticks - floor / decay) : floor;
  return std::min(steps, double{kEnvelopeSteps}) * kEnvelopeStepDb;
}

double LevelDb(const Ym2612Patch& patch, int op) { return kTotalLevelStepDb * patch.total_level(op); }

// An operator that never attacks (rate 0) is never heard.
bool Attacks(const Ym2612Patch& patch, int op) { return patch.attack_rate(op) != 0; }

// Whether an operator is heard for long: it attacks, and its envelope holds for a while.
bool Holds(const Ym2612Patch& patch, int op, int key_code) {
  return Attacks(patch, op) && DecayWithinWindow(patch, op, key_code) <= kDecayDb;
}

// Bits 0-3: the operators that set the pitch.
unsigned PitchSetters(const Ym2612Patch& patch, int key_code) {
  const unsigned carriers = patch.carriers();
  // The carriers that hold; where none does, those that sound at all.
  unsigned heard = 0;
  for (int op = 0; op < kOperators; ++op)
    if ((carriers >> op & 1) && Holds(patch, op, key_code)) heard |= 1u << op;
  if (heard == 0)
    for (int op = 0; op < kOperators; ++op)
      if ((carriers >> op & 1) && Attacks(patch, op)) heard |= 1u << op;
  if (heard == 0) return 0;  // none attacks: nothing sounds
  double loudest = 1e9;
  for (int op = 0; op < kOperators; ++op)
    if (heard >> op & 1) loudest = std::min(loudest, LevelDb(patch, op));
  unsigned setters = 0;
  for (int op = 0; op < kOperators; ++op)
    if ((heard >> op & 1) && LevelDb(patch, op) <= loudest + kCarrierBelowLoudestDb) setters |= 1u << op;
  // A modulator feeds only operators after it: from the last down, each knows its listeners.
  const auto& modulates = kModulates[patch.algorithm()];
  for (int op = kOperators - 1; op >= 0; --op) {
    const unsigned feeds = modulates[op] & setters;
    if (feeds == 0 || !Holds(patch, op, key_code)) continue;
    const bool feeds_carrier = (feeds & carriers) != 0;
    if (LevelDb(patch, op) <= (feeds_carrier ? kModulatorDb : kDeeperModulatorDb)) setters |= 1u << op;
  }
  return setters;
}

}  // namespace

int SoundingHalves(const Ym2612Patch& patch, int key_code) {
  const unsigned setters = PitchSetters(patch, key_code);
  // A patch that sounds nothing has no pitch of its own: its channel's stands.
  int halves = 0;
  for (int op = 0; op < kOperators; ++op)
    if (setters >> op & 1) halves = std::gcd(halves, patch.multiple(op) == 0 ? 1 : 2 * patch.multiple(op));
  return halves == 0 ? 2 : halves;
}

double SoundingCents(const Ym2612Patch& patch, int key_code) {
  return 1200.0 * std::log2(SoundingHalves(patch, key_code) / 2.0);
}

}  // namespace korvane::faithful
