/*
 * Converts ticks to seconds through a table of tempo segments, and cuts a song into bars at its
 * meters. The constructor stores the seconds elapsed at each segment's start, so Seconds needs one
 * search and one multiplication. Bars works in ticks alone, without the clock. Both count on
 * changes sorted by tick.
 */
#include "preview/song_clock.h"

#include <algorithm>
#include <cmath>

namespace korvane::preview {

namespace {

constexpr double kDefaultUsPerQuarter = 500000;

}  // namespace

SongClock::SongClock(const midi::MidiSong& song) {
  const double quarter = song.ticks_per_quarter;
  // With a segment at tick 0, the search in Seconds has one to step back to for every tick.
  segments_.push_back({0, 0, kDefaultUsPerQuarter / 1e6 / quarter});
  for (const midi::TempoChange& change : song.tempos) {
    const Segment& last = segments_.back();
    const double seconds_per_tick = change.us_per_quarter / 1e6 / quarter;
    if (change.tick == last.tick) {
      segments_.back().seconds_per_tick = seconds_per_tick;  // the later of two at one tick holds
      continue;
    }
    // At 480 ticks a quarter, a change at tick 960 starts at 1.0 s after two default quarters.
    segments_.push_back({change.tick, last.seconds + static_cast<double>(change.tick - last.tick) * last.seconds_per_tick,
                         seconds_per_tick});
  }
}

double SongClock::Seconds(std::uint64_t tick) const {
  const auto after = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                      [](std::uint64_t at, const Segment& segment) { return at < segment.tick; });
  const Segment& segment = *std::prev(after);
  return segment.seconds + static_cast<double>(tick - segment.tick) * segment.seconds_per_tick;
}

std::vector<Bar> Bars(const midi::MidiSong& song, std::size_t most) {
  const double quarter = song.ticks_per_quarter;
  const std::vector<midi::MeterChange>& meters = song.meters;
  std::vector<Bar> bars;
  midi::MeterChange meter;  // 4/4 from the start
  std::size_t next = 0;
  double start = 0;
  while (bars.size() < most && start <= static_cast<double>(song.end)) {
    // Every meter at or before this bar's start holds from it; the last of them wins.
    while (next < meters.size() && static_cast<double>(meters[next].tick) <= start) meter = meters[next++];
    const double beat = std::max(quarter * 4 / meter.denominator, 1e-3);
    // Only the reported tick is rounded; `start` keeps its fraction, so errors do not add up: bars
    // of 7.5 ticks start at 0, 8, 15.
    const auto tick = static_cast<std::uint64_t>(std::llround(start));
    bars.push_back({tick, static_cast<unsigned>(bars.size() + 1), meter.numerator, beat});
    double end = start + beat * meter.numerator;
    // The loop above has used up the meters up to `start`, so a bar cut short here still has a
    // length above zero.
    if (next < meters.size() && static_cast<double>(meters[next].tick) < end) end = static_cast<double>(meters[next].tick);
    start = end;
  }
  return bars;
}

}  // namespace korvane::preview
