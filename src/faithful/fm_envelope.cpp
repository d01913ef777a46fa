#include "faithful/fm_envelope.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "chips/genesis_timing.h"

namespace korvane::faithful {

namespace {

// The envelope generator: it steps once every 3 output samples (the clock / 144), in steps of
// 96 dB / 1024. A rate register R (attack, decay, sustain 0-31) runs at 2R plus the key's
// scaling (0 stays 0), 0-63; at rate r it moves (4 + r % 4) / 8 x 2^(r / 4 - 11) steps a tick
// on average, never more than 8 (the chip's increment tables, averaged over their 8 ticks).
constexpr double kEnvelopeTicksPerSecond = kNtscFmClock / (144.0 * 3.0);
constexpr double kEnvelopeStepDb = 96.0 / 1024.0;
constexpr int kEnvelopeSteps = 1023;
constexpr int kSustainLevelSteps = 32;  // a step of the sustain level, 3 dB; 15 means all the way
constexpr int kInstantAttackRate = 62;  // and above: the envelope starts at its peak
// An attack moves a sixteenth of the way left each step it takes: from silence (1023 steps
// down) to the peak in 16 ln 1024 steps' time.
constexpr double kAttackSteps = 16 * 6.931471805599453;
constexpr double kNever = std::numeric_limits<double>::infinity();

int EffectiveRate(int rate, int rate_scaling, int key_code) {
  if (rate == 0) return 0;
  return std::min(63, 2 * rate + (key_code >> (3 - rate_scaling)));
}

double StepsPerTick(int effective_rate) {
  if (effective_rate < 4) return 0;  // rates below 4 never step
  const double speed = (4 + effective_rate % 4) / 8.0 * std::ldexp(1.0, effective_rate / 4 - 11);
  return std::min(speed, 8.0);
}

double FloorSteps(const Ym2612Patch& patch, int op) {
  const int level = patch.sustain_level(op);
  return level == 15 ? kEnvelopeSteps : level * kSustainLevelSteps;
}

}  // namespace

double FallDb(const Ym2612Patch& patch, int op, int key_code, double seconds) {
  const double ticks = seconds * kEnvelopeTicksPerSecond;
  const int scaling = patch.rate_scaling(op);
  const double decay = StepsPerTick(EffectiveRate(patch.decay_rate(op), scaling, key_code));
  const double sustain = StepsPerTick(EffectiveRate(patch.sustain_rate(op), scaling, key_code));
  const double floor = FloorSteps(patch, op);
  double steps = decay * ticks;
  if (steps > floor) steps = decay > 0 ? floor + sustain * (ticks - floor / decay) : floor;
  return std::min(steps, double{kEnvelopeSteps}) * kEnvelopeStepDb;
}

double SecondsToFall(const Ym2612Patch& patch, int op, int key_code, double db) {
  const int scaling = patch.rate_scaling(op);
  const int attack_rate = EffectiveRate(patch.attack_rate(op), scaling, key_code);
  const double attack = StepsPerTick(attack_rate);
  if (attack == 0) return 0;
  // The SSG-EG's envelopes repeat or hold: taken as never falling silent.
  if (patch.ssg_eg(op) & 8) return kNever;
  double ticks = attack_rate >= kInstantAttackRate ? 0 : kAttackSteps / attack;
  const double target = std::max(0.0, db / kEnvelopeStepDb);
  if (target > kEnvelopeSteps) return kNever;
  const double decay = StepsPerTick(EffectiveRate(patch.decay_rate(op), scaling, key_code));
  const double floor = FloorSteps(patch, op);
  if (target <= floor) {
    if (target == 0) return ticks / kEnvelopeTicksPerSecond;
    if (decay == 0) return kNever;
    return (ticks + target / decay) / kEnvelopeTicksPerSecond;
  }
  if (floor > 0) {
    if (decay == 0) return kNever;
    ticks += floor / decay;
  }
  const double sustain = StepsPerTick(EffectiveRate(patch.sustain_rate(op), scaling, key_code));
  if (sustain == 0) return kNever;
  return (ticks + (target - floor) / sustain) / kEnvelopeTicksPerSecond;
}

}  // namespace korvane::faithful
