// The faithful file's time grid: a tempo map fitted to the song's note onsets, and the tick of any moment under it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "faithful/voice_timeline.h"

namespace korvane::faithful {

inline constexpr std::uint32_t kTicksPerQuarter = 480;  // the file's division
inline constexpr std::uint32_t kFramesTempo = 400000;   // us per quarter note of the frames map: 1,200 ticks a second
inline constexpr std::uint32_t kLeastTempo = 1;         // us per quarter note, as a tempo event can state it
inline constexpr std::uint32_t kMostTempo = 0xFFFFFF;

// Exact time, in units of 1/211,680 us: a sample at 44,100 Hz is 4,800,000 units and a tick at
// a tempo of T us per quarter note is 441 x T, so that both are whole numbers.
inline constexpr std::uint64_t kUnitsPerSample = 4800000;
inline constexpr std::uint64_t kUnitsPerTempoTick = 441;  // times the tempo in us per quarter note

// A stretch of the file at one tempo, from `start_tick` up to the next segment's.
struct TempoSegment {
  std::uint64_t start_tick = 0;
  std::uint64_t start_time = 0;        // in units (above): what a player adds up from tick 0
  std::uint32_t us_per_quarter = 0;    // as the tempo event states it, kLeastTempo-kMostTempo
};

// A time signature event of the conductor track: `numerator`/2^`denominator_power` from `tick`
// on (1: half notes, 2: quarter notes, 3: 8ths), its metronome clicking every `clocks_per_click`
// MIDI clocks (24 a quarter note, 36 the dotted quarter of compound time, 48 a half note).
struct TimeSignature {
  std::uint64_t tick = 0;
  int numerator = 4;
  int denominator_power = 2;
  int clocks_per_click = 24;
};

// The conductor's tempo events and metre, and the mapping of log time to ticks they imply.
// Beats fall every `beat_ticks` from `first_beat_tick`, bars every `numerator` beats from
// `bar_one_tick`, so that a sequencer's grid is the music's. The conductor states a tempo event
// (FF 51 03) at each segment's start_tick and a time signature (FF 58 04 nn dd cc 08) for each of
// TimeSignatures(); every other event of the file goes at TickOf(its sample).
struct TempoMap {
  // The first at tick 0, time 0, then in tick order, each from a beat (or from the first beat,
  // after a lead-in); never empty (a map made as it is, without segments of its own, is the
  // frames map).
  std::vector<TempoSegment> segments{{0, 0, kFramesTempo}};
  int numerator = 4;                   // beats a bar: 4 or 3 (4 in 12/8, 2 in 2/2)
  // The beat: a quarter note, or where the song moves in rows of three a dotted quarter of
  // three 8ths (compound time, 12/8), so that its triplets are the grid, not off a 16th one; or
  // where it moves in halves of its rows a half note (cut time, 2/2), so that they are 16ths.
  std::uint32_t beat_ticks = kTicksPerQuarter;
  // Where the song's beats fall, a whole number of 8ths within the first beat: an 8th off where
  // the lead-in (whole 8ths at a tempo of 70-180 bpm, the silence before the music) ends there.
  std::uint64_t first_beat_tick = 0;
  // Where the first whole bar begins: 0, or the length of a pickup bar (the lead-in and fewer
  // than `numerator` beats, whole 8ths) that the conductor states with its own signature.
  std::uint64_t bar_one_tick = 0;

  // The tick (480 a quarter note) nearest to `sample` (at 44,100 Hz from the log's start), from
  // the segments' integer tempos added up as a player adds them: no drift however long the log.
  // A moment half-way between two ticks takes the later one.
  std::uint64_t TickOf(std::uint64_t sample) const;
  // The same, looking first in the segment numbered `segment` and leaving there the one it found
  // it in: for a writer whose moments come mostly in order, a look instead of a search.
  std::uint64_t TickOf(std::uint64_t sample, std::size_t& segment) const;

  // The moment of `tick` in samples (fractional), as a player reaches it: the inverse of TickOf.
  double SampleOf(std::uint64_t tick) const;

  // The time signature events in tick order: a pickup bar's at tick 0 when there is one (its
  // length in quarters where they count it whole, else in 8ths: 2/4, 3/8; in 8ths always in
  // compound time), then the metre at bar_one_tick (4/4, 3/4, 12/8, 2/2).
  std::vector<TimeSignature> TimeSignatures() const;
};

// Today's grid (`--tempo frames`): 400,000 us a quarter note in 4/4 from tick 0, 1,200 ticks a
// second, so TickOf(sample) is round(sample x 1,200 / 44,100), exactly (sample x 8 + 147) / 294.
TempoMap FramesTempoMap();

// One tempo from tick 0 in 4/4 (`--tempo BPM`): `bpm` quarter notes a minute, its tempo rounded to
// whole us and held to kLeastTempo-kMostTempo (the command line checks the range it offers).
TempoMap FixedTempoMap(double bpm);

// The drums a musician counts bars by, samples at 44,100 Hz in order: where the onsets leave the
// bar's start in doubt, the kicks fall on downbeats and the snares (and claps) on the backbeats.
struct BarDrums {
  std::span<const std::uint64_t> kicks;
  std::span<const std::uint64_t> snares;
};

// What the analysis reads: when notes start, and the log's frame.
struct OnsetLog {
  std::span<const std::uint64_t> onsets;  // samples at 44,100 Hz of every note-on of every voice, any order
  std::uint64_t frame_samples = 735;      // the driver's frame: 735 (60 Hz), 882 (a 50 Hz log)
  std::uint64_t end_sample = 0;           // where the log ends
  std::optional<std::uint64_t> loop_sample;  // where it loops, if it does
};

// The tempo map that fits the song (`--tempo auto`). Sound drivers step their music on a grid
// of frames, a row of N frames or alternating lengths from a tempo accumulator (6,7,6,7...),
// changing where the song changes tempo. The map's 16th notes follow that grid, its beat is
// the one a musician counts (70-180 bpm), the metre is 4/4 unless 3/4 plainly fits better or
// the rows plainly group in threes (12/8: a beat of three 8th rows, or of six 16th rows where
// three would be too fast for a beat, the tempo events counting quarters of 2/3 beat), or in
// 2/2 where many notes fall half-way between rows (each row an 8th, a beat of four), and
// the first bar is where the music's downbeats fall (where two places weigh alike, the one the
// drums say), after a pickup where the song has one.
// Where the grid changes, the map changes tempo at a beat, through a bridging beat or two that
// end on the new grid's first beat. The silence before the music is a lead-in of whole 8ths up
// to the music's first 8th, a pickup bar a musician writes. Every tempo is one of 70-180 bpm
// (a bridge too short for a beat of that range takes a beat of the stretch before; a lead-in
// too short for an 8th takes in the music's first 8th), but where a bridge would run slower
// still. Every tick is still a moment of the log: TickOf(s) is within half a tick of s (under
// 1 ms at the map's tempos). Too few onsets to tell a grid: the frames map.
// Without `drums`, the onsets alone tell the bar.
TempoMap FindTempoMap(const OnsetLog& log, BarDrums drums = {});
// The same for onsets handed over in order by `next`, a run at a time: it fills the start of
// the span it is given and says how many it put there, 0 after the last. A long song's onsets
// need not be listed.
TempoMap FindTempoMap(const std::function<std::size_t(std::span<std::uint64_t>)>& next, std::uint64_t frame_samples,
                      std::uint64_t end_sample, std::optional<std::uint64_t> loop_sample, BarDrums drums = {});
}  // namespace korvane::faithful
