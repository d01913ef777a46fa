#include "score/notation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include "score/key_finder.h"

namespace korvane::score {

namespace {

constexpr std::uint8_t kDrumChannel = 9;
constexpr std::size_t kLeastTrillNotes = 4;  // two of each key: fewer is a turn or a mordent
constexpr int kWidestTrill = 2;              // semitones: a trill is on a step
// Hours of music in the fastest metre; past it a score is no score to read, and a song of
// hours of silence would take room without end.
constexpr std::uint64_t kMostMeasures = 50000;

// --- The grid ----------------------------------------------------------------------------------

// Ticks to divisions, rounded to the nearest.
class Grid {
 public:
  Grid(unsigned ticks_per_quarter, unsigned divisions) : tpq_(std::max(ticks_per_quarter, 1u)), divisions_(divisions) {}
  std::uint64_t Round(std::uint64_t tick) const { return (2 * tick * divisions_ + tpq_) / (2 * tpq_); }
  std::uint64_t Ceil(std::uint64_t tick) const { return (tick * divisions_ + tpq_ - 1) / tpq_; }
  // One grid step, in ticks.
  double Step() const { return static_cast<double>(tpq_) / divisions_; }

 private:
  std::uint64_t tpq_;
  std::uint64_t divisions_;
};

// A 16th a division, or finer where a metre counts in 32nds or 64ths.
unsigned DivisionsOf(const midi::MidiSong& song) {
  unsigned divisions = 4;
  for (const midi::MeterChange& meter : song.meters) divisions = std::max(divisions, meter.denominator / 4);
  return divisions;
}

// --- Measures ----------------------------------------------------------------------------------

// The metre that counts `length` divisions: in the beat of `like` where it fits, else in finer notes.
std::pair<unsigned, unsigned> MetreOf(std::uint64_t length, unsigned divisions, unsigned like) {
  for (unsigned beat_type = like; beat_type <= 64; beat_type *= 2) {
    if (length * beat_type % (4 * divisions) == 0)
      return {static_cast<unsigned>(length * beat_type / (4 * divisions)), beat_type};
  }
  return {static_cast<unsigned>(length), 4 * divisions};
}

// The measures to `end`, or none when they would be more than kMostMeasures.
std::optional<std::vector<Measure>> MeasuresOf(const midi::MidiSong& song, const Grid& grid, unsigned divisions,
                                               std::uint64_t end) {
  std::vector<midi::MeterChange> meters = song.meters;
  if (meters.empty() || meters.front().tick > 0) meters.insert(meters.begin(), midi::MeterChange{});
  std::vector<Measure> measures;
  for (std::size_t i = 0; i < meters.size(); ++i) {
    const std::uint64_t from = grid.Round(meters[i].tick);
    const bool last = i + 1 == meters.size();
    const std::uint64_t until = last ? std::max(end, from + 1) : grid.Round(meters[i + 1].tick);
    const std::uint64_t bar = std::max<std::uint64_t>(1, meters[i].numerator * 4ull * divisions / meters[i].denominator);
    if ((until - from) / bar >= kMostMeasures - measures.size()) return std::nullopt;
    for (std::uint64_t at = from; at < until; at += bar) {
      Measure measure{.start = at, .length = std::min(bar, until - at), .beats = meters[i].numerator,
                      .beat_type = meters[i].denominator};
      // A meter cut short by the next gets a signature of what it holds; the song's own end
      // finishes its last bar.
      if (measure.length < bar && !last) {
        std::tie(measure.beats, measure.beat_type) = MetreOf(measure.length, divisions, meters[i].denominator);
      } else if (measure.length < bar) {
        measure.length = bar;
      }
      measures.push_back(measure);
    }
  }
  // A first bar shorter than the one after it is a pickup into the song's real metre.
  if (measures.size() > 1 && measures[0].length < measures[1].length && measures[0].start == 0 &&
      measures[1].start == measures[0].length) {
    measures[0].pickup = true;
    measures[0].beats = measures[1].beats;
    measures[0].beat_type = measures[1].beat_type;
  }
  return measures;
}

// The measure whose start is nearest `at`.
std::size_t NearestBarLine(const std::vector<Measure>& measures, std::uint64_t at) {
  std::size_t best = 0;
  for (std::size_t i = 1; i <= measures.size(); ++i) {
    const std::uint64_t line = i < measures.size() ? measures[i].start : measures.back().start + measures.back().length;
    const std::uint64_t best_line = measures[best].start;
    if ((line > at ? line - at : at - line) < (best_line > at ? best_line - at : at - best_line)) best = i;
  }
  return best;  // measures.size(): the final bar line
}

// |: at the bar line nearest loopStart, :| at the one nearest loopEnd, when they make a loop.
// Returns the measure the loop starts at, 0 without one.
std::size_t MarkRepeats(const midi::MidiSong& song, const Grid& grid, std::vector<Measure>& measures) {
  std::optional<std::uint64_t> start, end;
  for (const midi::SongMarker& marker : song.markers) {
    if (marker.text == "loopStart" && !start) start = marker.tick;
    if (marker.text == "loopEnd") end = marker.tick;
  }
  if (!start || !end || *end <= *start) return 0;
  const std::size_t first = NearestBarLine(measures, grid.Round(*start));
  const std::size_t after = NearestBarLine(measures, grid.Round(*end));
  if (first >= after) return 0;
  measures[first].repeat_start = true;
  measures[after - 1].repeat_end = true;
  return first;
}

// --- Folding what is shorter than the grid -----------------------------------------------------

// Notes of one voice that start at one tick.
struct Onset {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // the longest's
  std::vector<std::uint8_t> keys{};
  bool Short(double step) const { return static_cast<double>(end - start) < step; }
};

// What a voice plays, in ticks, before the grid: a chord with the marks its folding gave it.
struct Played {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::vector<std::uint8_t> keys{};
  std::vector<std::uint8_t> graces{};
  bool arpeggio = false;
  bool arpeggio_down = false;
  bool trill = false;
};

std::vector<Onset> OnsetsOf(std::vector<midi::SongNote> notes) {
  std::sort(notes.begin(), notes.end(),
            [](const midi::SongNote& a, const midi::SongNote& b) { return a.start != b.start ? a.start < b.start : a.key < b.key; });
  std::vector<Onset> onsets;
  for (const midi::SongNote& note : notes) {
    if (onsets.empty() || onsets.back().start != note.start) onsets.push_back({.start = note.start, .end = note.end});
    Onset& onset = onsets.back();
    onset.end = std::max(onset.end, note.end);
    if (std::find(onset.keys.begin(), onset.keys.end(), note.key) == onset.keys.end()) onset.keys.push_back(note.key);
  }
  return onsets;
}

// How many onsets from `i` alternate two keys a step apart, one key each, each shorter than the grid.
std::size_t TrillLength(const std::vector<Onset>& onsets, std::size_t i, double step) {
  if (i + 1 >= onsets.size() || onsets[i].keys.size() != 1 || onsets[i + 1].keys.size() != 1) return 0;
  const int a = onsets[i].keys[0];
  const int b = onsets[i + 1].keys[0];
  if (a == b || std::abs(a - b) > kWidestTrill) return 0;
  std::size_t n = 0;
  while (i + n < onsets.size()) {
    const Onset& onset = onsets[i + n];
    const int want = n % 2 == 0 ? a : b;
    if (onset.keys.size() != 1 || onset.keys[0] != want || !onset.Short(step)) break;
    if (n > 0 && static_cast<double>(onset.start - onsets[i + n - 1].start) >= step) break;
    ++n;
  }
  return n;
}

// Onsets that round to one grid point, which the grid cannot tell apart, folded as MuseScore
// can show them: notes struck within a 32nd of each other while the first still sounds are one
// chord, arpeggiated when struck one after another; what comes before the last such chord (a
// run of notes that follow one another) are its grace notes.
std::vector<Played> Fold(const std::vector<Onset>& onsets, const Grid& grid) {
  const double step = grid.Step();
  std::vector<Played> played;
  for (std::size_t i = 0; i < onsets.size();) {
    if (const std::size_t n = TrillLength(onsets, i, step); n >= kLeastTrillNotes) {
      // Written on the lower key: a trill's other note is the one above.
      const std::uint8_t lower = std::min(onsets[i].keys[0], onsets[i + 1].keys[0]);
      played.push_back({.start = onsets[i].start, .end = onsets[i + n - 1].end, .keys = {lower}, .trill = true});
      i += n;
      continue;
    }
    std::size_t last = i;
    while (last + 1 < onsets.size() && grid.Round(onsets[last + 1].start) == grid.Round(onsets[i].start)) ++last;
    Played chord{.start = onsets[i].start, .end = onsets[i].end, .keys = onsets[i].keys};
    for (std::size_t k = i + 1; k <= last; ++k) {
      const Onset& onset = onsets[k];
      const bool together = static_cast<double>(onset.start - chord.start) <= step / 2 && onset.start < chord.end;
      if (!together) {
        // What sounded so far leads into this onset.
        std::vector<std::uint8_t> graces = std::move(chord.graces);
        graces.insert(graces.end(), chord.keys.begin(), chord.keys.end());
        chord = Played{.start = onset.start, .end = onset.end, .keys = onset.keys, .graces = std::move(graces)};
        continue;
      }
      chord.end = std::max(chord.end, onset.end);
      for (const std::uint8_t key : onset.keys)
        if (std::find(chord.keys.begin(), chord.keys.end(), key) == chord.keys.end()) chord.keys.push_back(key);
      chord.arpeggio = chord.keys.size() > 1;
      chord.arpeggio_down = chord.keys.back() < chord.keys.front();
    }
    played.push_back(std::move(chord));
    i = last + 1;
  }
  return played;
}

// The chords on the grid: those that round to one onset joined, each cut at the next.
std::vector<Chord> OnTheGrid(const std::vector<Played>& played, const Grid& grid) {
  std::vector<Chord> chords;
  for (const Played& p : played) {
    const std::uint64_t start = grid.Round(p.start);
    const std::uint64_t end = std::max(grid.Round(p.end), start + 1);
    if (chords.empty() || chords.back().start != start) {
      chords.push_back({.start = start, .length = end - start, .graces = p.graces, .arpeggio = p.arpeggio,
                        .arpeggio_down = p.arpeggio_down, .trill = p.trill});
    } else {
      Chord& joined = chords.back();
      joined.length = std::max(joined.length, end - start);
      joined.graces.insert(joined.graces.end(), p.graces.begin(), p.graces.end());
      joined.arpeggio = joined.arpeggio || p.arpeggio;
      joined.trill = joined.trill || p.trill;
    }
    std::vector<std::uint8_t>& keys = chords.back().keys;
    for (const std::uint8_t key : p.keys)
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  for (std::size_t i = 0; i < chords.size(); ++i) {
    std::sort(chords[i].keys.begin(), chords[i].keys.end());
    if (i + 1 < chords.size()) chords[i].length = std::min(chords[i].length, chords[i + 1].start - chords[i].start);
    // A trill is on the chord's first key alone.
    if (chords[i].trill && chords[i].keys.size() > 1) chords[i].trill = false;
  }
  return chords;
}

// --- Keys --------------------------------------------------------------------------------------

// A key for the measures before `loop` and one for those from it, where its signature differs.
void MarkKeys(const std::vector<Part>& parts, std::size_t loop, std::vector<Measure>& measures) {
  std::vector<std::size_t> sections = {0};
  if (loop > 0) sections.push_back(loop);
  std::optional<Key> previous;
  for (std::size_t s = 0; s < sections.size(); ++s) {
    const std::uint64_t from = measures[sections[s]].start;
    const std::uint64_t until = s + 1 < sections.size() ? measures[sections[s + 1]].start : UINT64_MAX;
    std::array<double, 12> weights{};
    for (const Part& part : parts) {
      if (part.percussion) continue;
      for (const Chord& chord : part.chords) {
        if (chord.start < from || chord.start >= until) continue;
        for (const std::uint8_t key : chord.keys) weights[key % 12] += static_cast<double>(chord.length);
      }
    }
    const Key key = FindKey(weights);
    // A mode alone changes no signature: nothing to show.
    if (!previous || previous->fifths != key.fifths) {
      measures[sections[s]].fifths = key.fifths;
      measures[sections[s]].minor = key.minor;
    }
    previous = key;
  }
}

// --- Lengths as a musician writes them ------------------------------------------------------

// Whether `length` divisions are one note value: a power of two 64ths, or one and a half of one.
bool OneNoteValue(std::uint64_t length, unsigned divisions) {
  const std::uint64_t sixty_fourths = length * 16 / divisions;
  if (sixty_fourths == 0 || length * 16 % divisions != 0) return false;
  const std::uint64_t plain = sixty_fourths % 3 == 0 ? sixty_fourths / 3 * 2 : sixty_fourths;
  return (plain & (plain - 1)) == 0;
}

// Each chord's length from the next onset and its place in the bar: a pitched note followed by
// a rest within its beat is written to the end of the eighth or beat it starts (the longest it
// fills), staccato when it sounded for at most half of that; a drum, whose length is no part of
// how it is written, to the next onset or beat, as one note value, so never tied.
void WriteLengths(Part& part, const std::vector<Measure>& measures, unsigned divisions) {
  std::size_t m = 0;
  for (std::size_t c = 0; c < part.chords.size(); ++c) {
    Chord& chord = part.chords[c];
    while (m + 1 < measures.size() && measures[m + 1].start <= chord.start) ++m;
    const Measure& measure = measures[m];
    const std::uint64_t bar_end = measure.start + measure.length;
    const std::uint64_t next = c + 1 < part.chords.size() ? part.chords[c + 1].start : UINT64_MAX;
    const std::uint64_t until = std::min(next, bar_end);  // the silence after it ends here at the latest
    if (until <= chord.start) continue;
    const std::uint64_t beat = BeatOf(measure, divisions);
    const std::uint64_t offset = OffsetInBar(measure, chord.start, divisions);
    if (part.percussion) {
      std::uint64_t length = std::min(until, chord.start + beat - offset % beat) - chord.start;
      while (length > 1 && !OneNoteValue(length, divisions)) --length;
      chord.length = length;
      continue;
    }
    if (chord.trill) continue;  // a trill's length is how long it trills
    std::uint64_t span = 0;
    const auto fits = [&](std::uint64_t value) {
      return value > chord.length && offset % value == 0 && chord.start + value <= until;
    };
    for (std::uint64_t value = std::max(1u, divisions / 2); value < beat && beat % value == 0; value *= 2)
      if (fits(value)) span = value;
    if (fits(beat)) span = beat;
    if (span == 0) continue;
    chord.staccato = 2 * chord.length <= span;
    chord.length = span;
  }
}

// A tempo that lasts less than a beat (a lead-in) is no tempo to read, and MuseScore prints
// every tempo it plays, over the one after: the next takes its place.
void DropLeadIns(Score& score) {
  std::vector<TempoMark> kept;
  std::optional<std::uint64_t> dropped;  // where the lead-ins before the next kept mark began
  std::size_t m = 0;
  for (std::size_t i = 0; i < score.tempos.size(); ++i) {
    const TempoMark& mark = score.tempos[i];
    while (m + 1 < score.measures.size() && score.measures[m + 1].start <= mark.at) ++m;
    if (i + 1 < score.tempos.size() && score.tempos[i + 1].at - mark.at < BeatOf(score.measures[m], score.divisions)) {
      if (!dropped) dropped = mark.at;
      continue;
    }
    kept.push_back({dropped.value_or(mark.at), mark.bpm});
    dropped.reset();
  }
  score.tempos = std::move(kept);
}

}  // namespace

std::uint64_t BeatOf(const Measure& measure, unsigned divisions) {
  const std::uint64_t beat = std::max<std::uint64_t>(1, 4ull * divisions / measure.beat_type);
  return measure.beat_type == 8 && measure.beats % 3 == 0 && measure.beats > 3 ? 3 * beat : beat;
}

std::uint64_t OffsetInBar(const Measure& measure, std::uint64_t at, unsigned divisions) {
  const std::uint64_t full = measure.beats * 4ull * divisions / measure.beat_type;
  return at - measure.start + (measure.pickup && full > measure.length ? full - measure.length : 0);
}

Result<Score> Notate(const midi::MidiSong& song, const std::vector<std::vector<midi::SongNote>>& notes,
                     const std::string& name) {
  Score score;
  score.divisions = DivisionsOf(song);
  const Grid grid(song.ticks_per_quarter, score.divisions);
  if (!song.tracks.empty() && !song.tracks[0].HasNotes()) score.title = song.tracks[0].name;

  std::uint64_t end_tick = song.end;
  for (std::size_t t = 0; t < song.tracks.size() && t < notes.size(); ++t) {
    if (notes[t].empty()) continue;
    Part part{.name = song.tracks[t].name};
    part.channel = notes[t].front().channel;
    part.percussion = std::all_of(notes[t].begin(), notes[t].end(),
                                  [](const midi::SongNote& note) { return note.channel == kDrumChannel; });
    std::vector<Onset> onsets = OnsetsOf(notes[t]);
    // A drum's length is no part of how it is written: every hit is its own onset.
    const std::vector<Played> played = part.percussion ? [&] {
      std::vector<Played> hits;
      for (Onset& onset : onsets) hits.push_back({.start = onset.start, .end = onset.end, .keys = std::move(onset.keys)});
      return hits;
    }() : Fold(onsets, grid);
    part.chords = OnTheGrid(played, grid);
    for (const midi::SongNote& note : notes[t]) end_tick = std::max(end_tick, note.end);
    score.parts.push_back(std::move(part));
  }

  // A part list is never empty: a song of no notes is one part of rests.
  if (score.parts.empty()) score.parts.push_back(Part{.name = "no notes"});
  // The song ends with its last bar, however little of it is left: the file's bars, one for one.
  std::uint64_t end = grid.Ceil(end_tick);
  for (const Part& part : score.parts)
    if (!part.chords.empty()) end = std::max(end, part.chords.back().start + part.chords.back().length);
  auto measures = MeasuresOf(song, grid, score.divisions, end);
  if (!measures)
    return Error{name, "is too long to score: more than " + std::to_string(kMostMeasures) + " bars"};
  score.measures = std::move(*measures);
  for (Part& part : score.parts) WriteLengths(part, score.measures, score.divisions);
  const std::size_t loop = MarkRepeats(song, grid, score.measures);
  MarkKeys(score.parts, loop, score.measures);

  for (const midi::TempoChange& change : song.tempos) {
    const TempoMark mark{grid.Round(change.tick), 60e6 / change.us_per_quarter};
    if (!score.tempos.empty() && score.tempos.back().at == mark.at) {
      score.tempos.back() = mark;
    } else if (score.tempos.empty() || std::abs(score.tempos.back().bpm - mark.bpm) >= 0.005) {
      score.tempos.push_back(mark);
    }
  }
  if (score.tempos.empty() || score.tempos.front().at > 0) score.tempos.insert(score.tempos.begin(), TempoMark{});
  DropLeadIns(score);
  return score;
}

}  // namespace korvane::score
