/*
 * Builds a small FM song as register writes filed by sample, then Log plays them out as a VGM file
 * with waits between them and an optional loop point.
 */
#include "made_song.h"

#include <algorithm>

#include "vgm_builder.h"

namespace korvane::faithful::testing {

void MadeSong::Note(std::uint64_t sample, int channel, int f, std::uint64_t length, bool restrike) {
  const auto ch = static_cast<std::uint8_t>(channel);
  Write(sample, 0x28, ch);
  // A restrike keys on at the old frequency; two samples later the new one is set and the key
  // written on again, with no key-off between.
  if (restrike) {
    Write(sample, 0x28, static_cast<std::uint8_t>(0xF0 | ch));
    sample += 2;
  }
  Write(sample, static_cast<std::uint8_t>(0xA4 + ch), static_cast<std::uint8_t>(4 << 3 | f >> 8));
  Write(sample, static_cast<std::uint8_t>(0xA0 + ch), static_cast<std::uint8_t>(f & 0xFF));
  Write(sample, 0x28, static_cast<std::uint8_t>(0xF0 | ch));
  Write(sample + length, 0x28, ch);
}

void MadeSong::Bar(int first, int melody_from) {
  for (int r = melody_from; r < 16; r += 2) Note(At(first + r), 0, kMelody[(first + r) / 2 % 3], row - kFrame);
  for (int beat = 0; beat < 4; ++beat) Note(At(first + 4 * beat), 1, 600, 3 * row);
  Note(At(first), 2, 800, 3 * row);
}

std::vector<std::uint8_t> MadeSong::Log(std::uint64_t tail, std::optional<std::uint64_t> loop) const {
  korvane::testing::VgmBuilder vgm(0x150);
  vgm.Field(0x2C, kNtscFmClock);
  std::uint64_t now = 0;
  // A VGM wait holds 16 bits, so long gaps are split: 150000 samples become 60000, 60000 and
  // 30000.
  auto wait_to = [&](std::uint64_t sample) {
    for (; now < sample; now += std::min<std::uint64_t>(sample - now, 60000))
      vgm.Wait(static_cast<std::uint16_t>(std::min<std::uint64_t>(sample - now, 60000)));
  };
  bool looped = false;
  for (const auto& [sample, writes] : writes_) {
    // The loop mark goes ahead of the writes at its own sample, so each pass repeats them.
    if (loop && !looped && sample >= *loop) {
      wait_to(*loop);
      vgm.LoopHere();
      looped = true;
    }
    wait_to(sample);
    for (const auto& [reg, data] : writes) vgm.Fm(0, reg, data);
  }
  const std::uint64_t end = now + tail;
  if (loop && !looped) {
    wait_to(*loop);
    vgm.LoopHere();
  }
  wait_to(end);
  return vgm.End().Build();
}

}  // namespace korvane::faithful::testing
