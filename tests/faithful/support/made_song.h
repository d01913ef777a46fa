// A song as a driver plays it: FM writes at samples, in rows, turned into a VGM log.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace korvane::faithful::testing {

class MadeSong {
 public:
  static constexpr std::uint32_t kNtscFmClock = 7670453;
  static constexpr std::uint64_t kFrame = 735;       // samples at 44,100 a second
  static constexpr std::uint64_t kRow = 7 * kFrame;  // a driver's row: a 16th at 128.57 bpm
  // F-numbers in block 4 of a melody's notes 68, 71 and 75, each more than the bend range from
  // the next, so that every note is struck (1038 is 6,827 cents at this clock).
  static constexpr int kMelody[] = {1038, 1235, 1556};

  // Channel `channel` (0-2) keyed on at `sample` with F-number `f` for `length` samples; with
  // `restrike`, the driver keys it off and on with the old pitch first and sets the new pitch
  // two samples later, as some drivers do.
  void Note(std::uint64_t sample, int channel, int f, std::uint64_t length, bool restrike = false);
  // A bar of 4/4 in rows from row `first`: a chord on the downbeat (three voices), the bass on
  // every beat, the melody on every 8th (from row `melody_from` of the bar).
  void Bar(int first, int melody_from = 0);
  std::uint64_t At(int r) const { return lead + static_cast<std::uint64_t>(r) * row; }

  // The log, ending `tail` samples after the last write, looping from `loop` if given.
  std::vector<std::uint8_t> Log(std::uint64_t tail, std::optional<std::uint64_t> loop = std::nullopt) const;

  std::uint64_t lead = 0;  // samples before row 0
  std::uint64_t row = kRow;

 private:
  void Write(std::uint64_t sample, std::uint8_t reg, std::uint8_t data) { writes_[sample].push_back({reg, data}); }
  std::map<std::uint64_t, std::vector<std::pair<std::uint8_t, std::uint8_t>>> writes_;
};

}  // namespace korvane::faithful::testing
