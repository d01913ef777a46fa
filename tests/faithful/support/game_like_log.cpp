/*
 * Builds a synthetic log of register writes that exercises the voices as a game's music would:
 * accents, vibrato, slides, fades, decays and noise hits. Log appends commands as bytes, and Patch
 * gives the four FM voices their sounds before the loop starts. Each pass of the loop writes the
 * parts' changes for one frame and closes it with a frame command, and the finished bytes are
 * wrapped by GymxLog. A part's place in its note comes from the frame number alone, except for the
 * slide's starting pitch, which carries over.
 */
#include "game_like_log.h"

#include <algorithm>
#include <cmath>

#include "hostile_inputs.h"

namespace korvane::faithful::testing {

namespace {

constexpr double kFmClock = 7670453;
constexpr double kPsgClock = 3579545;

double Hz(double cents) { return 440.0 * std::pow(2.0, (cents - 6900) / 1200); }

// The log's commands, one frame after another.
class Log {
 public:
  // Command 1 writes port 0 and 2 writes port 1, so channel 3 with base 0xB0 becomes 2, 0xB0,
  // data.
  void Fm(int channel, std::uint8_t base, std::uint8_t data) {
    bytes_.insert(bytes_.end(), {static_cast<std::uint8_t>(channel < 3 ? 1 : 2), static_cast<std::uint8_t>(base + channel % 3), data});
  }
  void Operator(int channel, int slot_offset, std::uint8_t base, std::uint8_t data) {
    Fm(channel, static_cast<std::uint8_t>(base + slot_offset), data);
  }
  void Key(int channel, bool on) {
    // Key codes skip 3, so channels 3-5 are sent as 4-6, all through port 0.
    const int code = channel < 3 ? channel : channel + 1;
    bytes_.insert(bytes_.end(), {1, 0x28, static_cast<std::uint8_t>((on ? 0xF0 : 0x00) | code)});
  }
  void Pitch(int channel, double cents, int block) {
    const int f = FNumberOf(cents, block);
    // High byte first, since it takes effect with the low one. 6900 cents in block 4 is F-number
    // 1083, sent as 0x24 and 0x3B.
    Fm(channel, 0xA4, static_cast<std::uint8_t>(block << 3 | f >> 8));
    Fm(channel, 0xA0, static_cast<std::uint8_t>(f & 0xFF));
  }
  void Psg(std::uint8_t data) { bytes_.insert(bytes_.end(), {3, data}); }
  void PsgTone(int channel, double cents) {
    const int period = PsgPeriodOf(cents);
    Psg(static_cast<std::uint8_t>(0x80 | channel << 5 | (period & 0x0F)));
    Psg(static_cast<std::uint8_t>(period >> 4));
  }
  void PsgVolume(int channel, int attenuation) { Psg(static_cast<std::uint8_t>(0x90 | channel << 5 | attenuation)); }
  void Frame() { bytes_.push_back(0); }
  std::vector<std::uint8_t> bytes_;
};

// Per operator offsets 0x0, 0x8, 0x4, 0xC: operators 1, 2, 3, 4.
constexpr int kOperatorOffsets[4] = {0, 8, 4, 12};

// Sets all four operators to the same level, carriers included. FM 2 and FM 4 keep it throughout;
// the loop overrides the carriers of FM 1 and FM 3.
void Patch(Log& log, int channel, int algorithm, std::uint8_t modulator_level) {
  for (int op = 0; op < 4; ++op) {
    const int o = kOperatorOffsets[op];
    log.Operator(channel, o, 0x30, static_cast<std::uint8_t>(0x01 + op));  // multiple
    log.Operator(channel, o, 0x40, modulator_level);
    log.Operator(channel, o, 0x50, 0x1F);  // attack 31
    log.Operator(channel, o, 0x60, 0x05);
    log.Operator(channel, o, 0x70, 0x02);
    log.Operator(channel, o, 0x80, 0x2F);
  }
  log.Fm(channel, 0xB0, static_cast<std::uint8_t>(0x28 | algorithm));
  log.Fm(channel, 0xB4, 0xC0);
}

}  // namespace

// The inverse of the chip's pitch formula, held to 11 bits. The block must suit the pitch, or the
// clamp changes the note.
int FNumberOf(double cents, int block) {
  return std::clamp(static_cast<int>(std::lround(Hz(cents) * 144 * std::pow(2.0, 21 - block) / kFmClock)), 1, 2047);
}

// Held to 10 bits, so nothing below about 109 Hz can be reached.
int PsgPeriodOf(double cents) {
  return std::clamp(static_cast<int>(std::lround(kPsgClock / (32 * Hz(cents)))), 1, 1023);
}

std::vector<std::uint8_t> GameLikeLog() {
  Log log;
  Patch(log, 0, 0, 0x20);
  Patch(log, 1, 0, 0x18);
  Patch(log, 2, 4, 0x22);
  Patch(log, 3, 0, 0x10);
  log.Fm(0, 0x2B - 0, 0x00);  // DAC off (register 2B through port 0)
  for (int c = 0; c < 4; ++c) log.PsgVolume(c, 15);

  constexpr int kFrames = 1200;
  const int lead[] = {72, 74, 76, 79, 77, 76, 74, 72, 71, 72};
  const int slide[] = {64, 65, 67, 65, 64, 62, 64, 66};
  const int bass[] = {36, 43, 41, 38};
  const int psg_melody[] = {84, 86, 88, 86, 84, 81, 83, 84};
  const int legato[] = {76, 77, 79, 77};
  // Equal to the first target, so the first note doesn't slide.
  double slide_from = slide[0] * 100.0;
  for (int frame = 0; frame < kFrames; ++frame) {
    // FM 1: 24-frame notes, accents, vibrato after 6 frames.
    {
      const int step = frame / 24, in = frame % 24;
      const double base = lead[step % 10] * 100.0;
      const double vibrato = in >= 6 ? 30 * std::sin(2 * M_PI * 6 * (frame / 60.0)) : 0;
      if (in == 0) {
        log.Key(0, false);
        // Offset 12 is algorithm 0's only carrier, so this sets the note's loudness: 1.5 dB down
        // on accents, else 9, 12 or 15.
        log.Operator(0, 12, 0x40, static_cast<std::uint8_t>(step % 4 == 0 ? 0x02 : 0x0C + 4 * (step % 3)));
        log.Pitch(0, base, 5);
        log.Key(0, true);
      } else if (in == 22) {
        log.Key(0, false);
      } else if (in < 22) {
        log.Pitch(0, base + vibrato, 5);
      }
    }
    // FM 2: 48-frame notes sliding in over 8 frames from the note before.
    {
      const int step = frame / 48, in = frame % 48;
      const double target = slide[step % 8] * 100.0;
      if (in == 0) {
        // The note before is still held, and without this key-off the key-on would not restart it.
        log.Key(1, false);
        log.Pitch(1, slide_from, 4);
        log.Key(1, true);
      } else if (in <= 8) {
        // Linear, reaching the target at frame 8: from 6400 to 6500, frame 4 is at 6450.
        log.Pitch(1, slide_from + (target - slide_from) * in / 8.0, 4);
      }
      if (in == 47) slide_from = target;
    }
    // FM 3: 240-frame held tone, out by 30 dB and back.
    {
      const int in = frame % 240;
      if (in == 0) {
        log.Key(2, false);
        log.Pitch(2, 6700, 4);
        log.Key(2, true);
      }
      const int level = in < 120 ? in / 3 : (240 - in) / 3;  // 0-40 steps of 0.75 dB
      log.Operator(2, 8, 0x40, static_cast<std::uint8_t>(level));
      log.Operator(2, 12, 0x40, static_cast<std::uint8_t>(level + 4));
    }
    // FM 4: bass, 12-frame notes, off for the last 2.
    {
      const int step = frame / 12, in = frame % 12;
      if (in == 0) {
        // Each bass note lasts four steps, alternating with its octave: 36, 48, 36, 48, then 43.
        log.Pitch(3, bass[(step / 4) % 4] * 100.0 + (step % 2) * 1200, 3);
        log.Key(3, true);
      } else if (in == 10) {
        log.Key(3, false);
      }
    }
    // PSG 1: 16-frame notes decaying one step a frame from 0 to 10, 2 frames silent.
    {
      const int step = frame / 16, in = frame % 16;
      if (in == 0) log.PsgTone(0, psg_melody[step % 8] * 100.0);
      // Falls to step 10, 20 dB down, holds there through frame 13, then goes silent.
      log.PsgVolume(0, in < 14 ? std::min(in, 10) : 15);
    }
    // PSG 2: a legato line with a light vibrato, one note every 30 frames, never silent.
    {
      const int step = frame / 30;
      const double vibrato = 15 * std::sin(2 * M_PI * 5 * (frame / 60.0));
      log.PsgTone(1, legato[step % 4] * 100.0 + vibrato);
      if (frame == 0) log.PsgVolume(1, 4);
    }
    // Noise: struck every 12 frames, alternating kinds, decaying over 6 frames.
    {
      const int step = frame / 12, in = frame % 12;
      static constexpr std::uint8_t kKinds[] = {0xE4, 0xE6, 0xE4, 0xE1};  // white fast, white slow, white, periodic
      if (in == 0) {
        // The kind is written while the noise is silent, so only the volume write after it counts
        // as a strike. In the other order the chip model would record two.
        log.Psg(kKinds[step % 4]);
        log.PsgVolume(3, 0);
      } else if (in < 6) {
        log.PsgVolume(3, in * 2);
      } else if (in == 6) {
        log.PsgVolume(3, 15);
      }
    }
    log.Frame();
  }
  // FM 2 and FM 3 are still held when the loop ends; the extra frame gives the silence time to be
  // seen.
  log.Key(0, false);
  log.Key(1, false);
  log.Key(2, false);
  log.Key(3, false);
  for (int c = 0; c < 4; ++c) log.PsgVolume(c, 15);
  log.Frame();
  return korvane::testing::GymxLog(0, log.bytes_, {"Made to Move"}, 120);
}

}  // namespace korvane::faithful::testing
