#include "faithful/sounding_pitch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "faithful/fm_envelope.h"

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

double LevelDb(const Ym2612Patch& patch, int op) { return kTotalLevelStepDb * patch.total_level(op); }

// An operator that never attacks (rate 0) is never heard.
bool Attacks(const Ym2612Patch& patch, int op) { return patch.attack_rate(op) != 0; }

// Whether an operator is heard for long: it attacks, and its envelope holds for a while.
bool Holds(const Ym2612Patch& patch, int op, int key_code) {
  return Attacks(patch, op) && FallDb(patch, op, key_code, kDecayWindowSeconds) <= kDecayDb;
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
