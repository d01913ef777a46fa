/*
 * Turns register writes and waits into one snapshot per frame and a list of strikes. Writes change
 * stored registers and key state and note noise strikes; time passes in Wait, which closes the
 * burst of writes before it, steps the envelopes and takes a snapshot at each frame's middle. An
 * FM voice's pitch is its channel's frequency times a ratio fixed at key-on, so a patch has to be
 * written before its key. Begin sets just the clocks, the frame length and the output bits, so
 * each log needs a fresh object.
 */
#include "chip_reference.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace korvane::faithful::testing {

namespace {

// Per algorithm, the registers 0x40 + offset of the carriers (slot order 1, 3, 2, 4 in memory).
const std::vector<int> kCarrierOffsets[8] = {{12}, {12}, {12}, {12}, {8, 12}, {4, 8, 12}, {4, 8, 12}, {0, 4, 8, 12}};

// Per algorithm, operator 1-4's listeners (bit n: operator n+1), read off the chip's diagrams.
constexpr int kListeners[8][4] = {{2, 4, 8, 0}, {4, 4, 8, 0}, {8, 4, 8, 0}, {2, 8, 8, 0},
                                  {2, 0, 8, 0}, {14, 0, 0, 0}, {2, 0, 0, 0}, {0, 0, 0, 0}};
constexpr int kOperatorOffset[4] = {0, 8, 4, 12};  // operators 1-4 in memory, slots 1, 3, 2, 4

// The envelope generator's increments, 8 ticks a row, and the row and the shift (it steps every
// 2^shift ticks) of each rate 0-63, as the chip's tables have them.
constexpr int kIncrements[17][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2}, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2},
    {2, 2, 2, 2, 2, 2, 2, 2}, {2, 2, 2, 4, 2, 2, 2, 4}, {2, 4, 2, 4, 2, 4, 2, 4}, {2, 4, 4, 4, 2, 4, 4, 4},
    {4, 4, 4, 4, 4, 4, 4, 4}, {4, 4, 4, 8, 4, 4, 4, 8}, {4, 8, 4, 8, 4, 8, 4, 8}, {4, 8, 8, 8, 4, 8, 8, 8},
    {8, 8, 8, 8, 8, 8, 8, 8}};
// Rates below 48 share rows 0-3 and differ in how often they step; from 60 up all take the last
// row. Rate 41 is row 1 with shift 1, read every 2 ticks; rate 50 is row 6, read on each tick.
int RowOf(int rate) { return rate < 48 ? rate % 4 : rate < 60 ? 4 + (rate - 48) : 16; }
int ShiftOf(int rate) { return rate < 48 ? 11 - rate / 4 : 0; }

// 440 Hz is MIDI note 69, 6900 cents. The limits lie half a semitone outside notes 0 and 127; 0
// Hz, which has no logarithm, is turned away first.
bool Pitched(double hz, double& cents) {
  if (hz <= 0) return false;
  cents = 6900 + 1200 * std::log2(hz / 440);
  return cents >= -50 && cents < 12750;
}

}  // namespace

void ChipReference::Begin(const LogInfo& info) {
  for (int reg = 0xB4; reg <= 0xB6; ++reg) ym_[0][reg] = ym_[1][reg] = 0xC0;  // both outputs on at reset
  if (info.fm_clock) fm_clock_ = info.fm_clock;
  if (info.psg_clock) psg_clock_ = info.psg_clock;
  frame_samples_ = info.rate == 50 ? 882 : 735;
}

// Strikes are judged when the burst ends, not at the key-on, so a frequency or output bit written
// later at the same sample still counts, and a voice keyed off again within the burst gives none.
void ChipReference::EndBurst() {
  for (int voice = 0; voice < 6; ++voice)
    if ((keyed_in_burst_ >> voice & 1) && Fm(voice).sounding) strikes_.push_back({position_, voice});
  keyed_in_burst_ = 0;
}

void ChipReference::Wait(std::uint64_t samples) {
  EndBurst();
  const std::uint64_t end = position_ + samples;
  while (true) {
    const std::uint64_t middle = frames_.size() * frame_samples_ + frame_samples_ / 2;
    // A middle exactly on the end is left to the next wait, so its snapshot includes the writes
    // made at that sample. With 735-sample frames the first two middles are 367 and 1102.
    if (middle >= end) break;
    RunEnvelopes(middle);
    frames_.push_back(Snapshot());
  }
  RunEnvelopes(end);
  position_ = end;
}

// Doubles the register's rate and adds a share of the key code, so higher notes have faster
// envelopes. F 1000 in block 4 has key code 4 x 4 + 1 = 17: scaling 0 adds 17 >> 3 = 2, scaling 3
// all 17. Rate 0 stays 0 at any pitch, which holds the envelope still.
int ChipReference::EffectiveRate(int voice, int op, int rate) const {
  if (rate == 0) return 0;
  const int port = voice / 3, c = voice % 3;
  const int high = ym_[port][0xA4 + c], low = ym_[port][0xA0 + c];
  const int f11 = high >> 2 & 1, f10_8 = high & 3, f7 = low >> 7;
  const int n3 = f11 ? (f10_8 != 0 || f7 != 0) : (f10_8 == 3 && f7 == 1);
  const int key_code = (high >> 3 & 7) << 2 | f11 << 1 | n3;
  const int scaling = ym_[port][0x50 + kOperatorOffset[op] + c] >> 6;
  return std::min(63, 2 * rate + (key_code >> (3 - scaling)));
}

void ChipReference::KeyOn(int voice) {
  const int port = voice / 3, c = voice % 3;
  for (int op = 0; op < 4; ++op) {
    const bool at_once = EffectiveRate(voice, op, ym_[port][0x50 + kOperatorOffset[op] + c] & 0x1F) >= 62;
    attenuation_[voice][op] = at_once ? 0 : 1023;
    phase_[voice][op] = at_once ? 1 : 0;
  }
}

void ChipReference::RunEnvelopes(std::uint64_t until) {
  // A tick every 3 of the chip's samples, clock / 144 a second.
  const auto ticks = static_cast<std::uint64_t>(until * (fm_clock_ / 432.0) / 44100.0);
  for (; envelope_ticks_ < ticks; ++envelope_ticks_) {
    const std::uint64_t tick = envelope_ticks_ + 1;
    for (int voice = 0; voice < 6; ++voice) {
      // With all keys off the envelope stands still: Fm reports the voice silent, and KeyOn sets
      // the envelope afresh.
      if (keys_[voice] == 0) continue;
      const int port = voice / 3, c = voice % 3;
      for (int op = 0; op < 4; ++op) {
        const int at = kOperatorOffset[op] + c;
        int& att = attenuation_[voice][op];
        int& phase = phase_[voice][op];
        const int reg = phase == 0 ? ym_[port][0x50 + at] : phase == 1 ? ym_[port][0x60 + at] : ym_[port][0x70 + at];
        const int rate = EffectiveRate(voice, op, reg & 0x1F);
        if (rate < 2) continue;
        const int shift = ShiftOf(rate);
        if (tick & ((1u << shift) - 1)) continue;
        const int step = kIncrements[RowOf(rate)][tick >> shift & 7];
        if (phase == 0) {
          // ~att is -(att + 1), so each step covers a share of what is left: from 1023, a step of
          // 8 leads to 511. The shift rounds down, so any step but 0 gains at least 1 and the
          // attack does reach 0.
          att += (~att * step) >> 4;
          if (att <= 0) {
            att = 0;
            phase = 1;
          }
          continue;
        }
        att = std::min(1023, att + step);
        const int level = ym_[port][0x80 + at] >> 4;
        // One unit of sustain level is 32 steps, 3 dB; 15 stands for 31, so that decay runs on to
        // 992.
        if (phase == 1 && att >= (level == 15 ? 31 : level) * 32) phase = 2;
      }
    }
  }
}

void ChipReference::FmWrite(std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
  port &= 1;
  if (port == 0 && reg == 0x28) {
    int channel = data & 7;
    if (channel == 3 || channel == 7) return;
    if (channel > 3) --channel;
    // Only a key-on from all operators off starts a note; a key write while some are held just
    // replaces the key bits.
    if (keys_[channel] == 0 && (data >> 4) != 0) {
      keyed_in_burst_ |= 1 << channel;
      ratio_[channel] = SoundingRatio(channel);  // a note keeps the pitch its patch had at its key-on
      KeyOn(channel);
    }
    keys_[channel] = data >> 4;
    return;
  }
  if (port == 0 && reg == 0x2A) {
    if (ym_[0][0x2B] & 0x80) {
      dac_seen_ = true;
      last_dac_ = position_;
    }
    return;
  }
  const int channel = port * 3 + (reg & 3);
  if (reg >= 0xA4 && reg <= 0xA6) {  // waits for the low byte
    pending_high_[channel] = data;
    return;
  }
  // The high byte takes effect with the low one: 0xA4 = 0x23, then 0xA0 = 0xE8, gives block 4 and
  // F-number 0x3E8 = 1000.
  if (reg >= 0xA0 && reg <= 0xA2) ym_[port][reg + 4] = pending_high_[channel];
  ym_[port][reg] = data;
}

// A byte without its top bit goes to the register latched last: 0x8E then 0x0F sets the first
// tone's low four bits to 14 and its upper six to 15, a period of 254.
void ChipReference::PsgWrite(std::uint8_t data) {
  if (data & 0x80) psg_latch_ = data & 0x70;
  const int channel = psg_latch_ >> 5;
  const bool volume = psg_latch_ & 0x10;
  const int low = data & 0x0F;
  if (volume) {
    const bool was_silent = psg_volume_[channel] == 15;
    psg_volume_[channel] = low;
    if (channel == 3 && was_silent && low < 15) strikes_.push_back({position_, kNoiseLane});
  } else if (channel == 3) {
    psg_noise_ = data & 7;
    if (psg_volume_[3] < 15) strikes_.push_back({position_, kNoiseLane});
  } else if (data & 0x80) {
    psg_tone_[channel] = (psg_tone_[channel] & ~0xF) | low;
  } else {
    psg_tone_[channel] = (psg_tone_[channel] & 0xF) | (data & 0x3F) << 4;
  }
}

// Multiples are counted in halves so that gcd works on whole numbers: a modulator at 3 over a
// carrier at 2 gives gcd(6, 4) = 2 halves, a ratio of 1. The loudest carrier is always heard, so
// the ratio is at least 0.5 and Fm can take its logarithm.
double ChipReference::SoundingRatio(int voice) const {
  // The fundamental a patch sounds at, from its levels alone (no envelopes): the greatest common
  // divisor of the multiples (0 as one half) of the carriers within 12 dB of the loudest and of
  // the modulators that reach them, a carrier's at 40 dB down at most, a modulator's at 12 dB.
  const int port = voice / 3, c = voice % 3;
  const auto level = [&](int op) { return ym_[port][0x40 + kOperatorOffset[op] + c] & 0x7F; };
  const auto halves = [&](int op) {
    const int multiple = ym_[port][0x30 + kOperatorOffset[op] + c] & 0x0F;
    return multiple == 0 ? 1 : 2 * multiple;
  };
  const int algorithm = ym_[port][0xB0 + c] & 7;
  int carriers = 0, least = 127;
  for (int offset : kCarrierOffsets[algorithm]) {
    const int op = offset == 12 ? 3 : offset == 8 ? 1 : offset == 4 ? 2 : 0;
    carriers |= 1 << op;
    least = std::min(least, level(op));
  }
  int heard = 0;
  for (int op = 0; op < 4; ++op)
    if ((carriers >> op & 1) && level(op) <= least + 16) heard |= 1 << op;
  // Each listener has a higher number than the operator feeding it, so one downward pass settles a
  // modulator before those that feed it. 53 steps of 0.75 dB are 39.75 dB, 16 are 12.
  for (int op = 2; op >= 0; --op) {
    const int reaches = kListeners[algorithm][op] & heard;
    if (reaches != 0 && level(op) <= ((reaches & carriers) != 0 ? 53 : 16)) heard |= 1 << op;
  }
  int gcd = 0;
  for (int op = 0; op < 4; ++op)
    if (heard >> op & 1) gcd = std::gcd(gcd, halves(op));
  return gcd / 2.0;
}

VoiceSnapshot ChipReference::Fm(int voice) const {
  VoiceSnapshot v;
  const int port = voice / 3, c = voice % 3;
  if (keys_[voice] == 0 || (ym_[port][0xB4 + c] & 0xC0) == 0) return v;
  if (voice == 5 && (ym_[0][0x2B] & 0x80)) return v;
  const int fnum = (ym_[port][0xA4 + c] & 7) << 8 | ym_[port][0xA0 + c];
  const int block = ym_[port][0xA4 + c] >> 3 & 7;
  const double hz = fnum * (fm_clock_ / 144.0) / std::pow(2.0, 21 - block);
  if (!Pitched(hz, v.cents)) return v;
  v.cents += 1200 * std::log2(ratio_[voice]);
  // Past MIDI's notes, the file writes the pitch whole octaves into them.
  while (v.cents >= 12750) v.cents -= 1200;
  while (v.cents < -50) v.cents += 1200;
  int least = 127;
  double least_heard = 1000;  // dB down
  for (int offset : kCarrierOffsets[ym_[port][0xB0 + c] & 7]) {
    least = std::min(least, ym_[port][0x40 + offset + c] & 0x7F);
    const int op = offset == 12 ? 3 : offset == 8 ? 1 : offset == 4 ? 2 : 0;
    // Total level and envelope add in dB: level 10 at attenuation 128 is 7.5 + 12 = 19.5 dB down.
    // The loudest carrier here may differ from the one behind `least`.
    least_heard = std::min(least_heard, 0.75 * (ym_[port][0x40 + offset + c] & 0x7F) + 96.0 / 1024 * attenuation_[voice][op]);
  }
  v.level_db = -0.75 * least;
  v.heard_db = -least_heard;
  v.sounding = true;
  return v;
}

VoiceSnapshot ChipReference::Psg(int channel) const {
  VoiceSnapshot v;
  if (psg_volume_[channel] == 15) return v;
  v.level_db = v.heard_db = -2.0 * psg_volume_[channel];
  if (channel == 3) {
    v.sounding = true;
    return v;
  }
  v.sounding = Pitched(psg_clock_ / (32.0 * std::max(psg_tone_[channel], 1)), v.cents);
  return v;
}

std::array<VoiceSnapshot, kLanes> ChipReference::Snapshot() const {
  std::array<VoiceSnapshot, kLanes> lanes;
  for (int voice = 0; voice < 6; ++voice) lanes[voice] = Fm(voice);
  for (int channel = 0; channel < 4; ++channel) lanes[6 + channel] = Psg(channel);
  const std::uint64_t middle = frames_.size() * frame_samples_ + frame_samples_ / 2;
  // The last DAC write is never later than this middle, so the unsigned subtraction can't wrap.
  // Within a frame of that write the DAC still counts as sounding.
  lanes[kDacLane].sounding = dac_seen_ && (ym_[0][0x2B] & 0x80) && middle - last_dac_ <= frame_samples_;
  return lanes;
}

}  // namespace korvane::faithful::testing
