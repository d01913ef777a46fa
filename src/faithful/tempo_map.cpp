#include "faithful/tempo_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "faithful/song_moments.h"

namespace korvane::faithful {

namespace {

// Sample times reach past 64 bits of units after 3.8e12 samples (2.7 years): far past any
// song, not past what a hostile log's waits can add up to.
__extension__ using Wide = unsigned __int128;

constexpr double kUsPerSample = 1e6 / 44100.0;
constexpr std::uint32_t kTicksPerEighth = kTicksPerQuarter / 2;
constexpr int kQuarterPower = 2;  // a time signature's denominator 4 = 2^2
constexpr int kEighthPower = 3;

// ---- The analysis's picture of the song: onsets in frames --------------------------------------

// A grid point holds an onset within this many frames: a driver's rows fall on whole frames,
// so a grid of fractional rows (a tempo accumulator's 6,7,6,7) misses its frames by up to half
// a frame, and a VGM's writes within the frame wander a little.
constexpr double kOnGrid = 0.6;

// The beat a musician counts, quarter notes a minute.
constexpr double kLeastBpm = 70;
constexpr double kMostBpm = 180;

// The 16th-note lengths tried, each this much longer than the last: fine enough that a grid
// found in one window drifts well under a frame across it.
constexpr double kSearchStep = 1.0005;

// Windows of a few bars, overlapping by half, show where the tempo changes.
constexpr double kWindowFrames = 512;
constexpr double kLeastWindowWeight = 8;  // onsets a window needs to say anything

// A window keeps the current grid while the grid's score there is within this of the best
// one's (scores run from 0, chance, to 1, every onset on it): a fill or a break that fits some
// other grid a little better changes nothing. A change needs two windows in a row.
constexpr double kKeepMargin = 0.15;

// 3/4 only when its downbeats stand out this much more than 4/4's.
constexpr double kTripleMargin = 1.15;

// The tempos a musician counts, in us a beat: every beat of a found map (at 70 bpm, half a
// tick is 0.45 ms, so that every tick stays within 1 ms of its moment).
constexpr double kFastestBeatUs = 60e6 / kMostBpm;
constexpr double kSlowestBeatUs = 60e6 / kLeastBpm;

// std::round, inline: the maths library's is a call, and the analysis rounds every onset's
// place on the grid several times over.
double Round(double x) {
  if (!(std::abs(x) < 0x1p52)) return x;  // whole already, or not a number
  const double whole = static_cast<double>(static_cast<std::int64_t>(x));  // towards zero
  const double rest = x - whole;                                           // exact
  if (rest >= 0.5) return whole + 1;
  if (rest <= -0.5) return whole - 1;
  return std::copysign(whole, x);  // -0.3 rounds to -0, as std::round has it
}

// std::llround, as inline, where `x` is a grid index or so (within 2^62).
long long RoundToInt(double x) {
  return std::abs(x) < 0x1p62 ? static_cast<long long>(Round(x)) : std::llround(x);
}

// A grid of 16th notes: `phase + n x sixteenth` frames for whole n.
struct Grid {
  double sixteenth = 0;  // frames
  double phase = 0;      // frames
  double score = 0;      // weight on the grid above chance, 0-1 (Cohen's kappa)

  double IndexOf(double frame) const { return (frame - phase) / sixteenth; }
  double Offset(double frame) const {  // frames from the nearest grid point
    const double at = IndexOf(frame);
    return (at - Round(at)) * sixteenth;
  }
  bool Holds(double frame) const { return std::abs(Offset(frame)) <= kOnGrid; }
};

// The share of weight on the grid, corrected for the share a random grid would catch (the
// window's width over the grid's): a fine grid catches everything and means nothing.
double Kappa(double hits, double total, double chance) {
  if (total <= 0 || chance >= 1) return 0;
  return (hits / total - chance) / (1 - chance);
}

template <typename Range>  // of moments
double WeightOf(const Range& moments) {
  double w = 0;
  for (const Moment& m : moments) w += m.weight;
  return w;
}

// A 16th-note length and what scoring a grid of it needs: the histogram of where moments
// fall within the 16th (bins of about 0.1 frame) and the window of 2 x kOnGrid slid round it.
struct Sixteenth {
  double frames = 0;
  double per_frame = 0;  // 1 / frames
  int bins = 0;
  int span = 0;          // bins in the window
  double width = 0;      // frames a bin
  double chance = 0;     // the share of a 16th the window covers
};

Sixteenth SixteenthOf(double frames) {
  constexpr double kBin = 0.1;  // frames
  Sixteenth s;
  s.frames = frames;
  s.per_frame = 1 / frames;
  s.bins = std::clamp(static_cast<int>(frames / kBin), 8, 256);
  s.width = frames / s.bins;
  s.span = std::max(1, static_cast<int>(std::lround(2 * kOnGrid / s.width)));
  s.chance = s.span * s.width / frames;
  return s;
}

// The phase that puts the most weight of `moments` on a grid of `sixteenth`: the first start
// of the window where the histogram holds the most.
template <typename Range>  // of moments: a span, or a MomentRange read once
Grid BestPhase(const Range& moments, const Sixteenth& sixteenth) {
  const int bins = sixteenth.bins;
  const int span = sixteenth.span;
  std::array<double, 256> histogram;
  std::fill_n(histogram.begin(), bins, 0.0);
  double total = 0;
  for (const Moment& m : moments) {
    const double at = m.frame * sixteenth.per_frame;
    const double place = (at - std::floor(at)) * bins;
    histogram[static_cast<std::size_t>(std::min(bins - 1, static_cast<int>(place)))] += m.weight;
    total += m.weight;
  }
  double sum = 0;
  for (int i = 0; i < span; ++i) sum += histogram[static_cast<std::size_t>(i % bins)];
  double best = sum;
  int best_start = 0;
  for (int start = 1; start < bins; ++start) {
    sum += histogram[static_cast<std::size_t>((start + span - 1) % bins)] - histogram[static_cast<std::size_t>(start - 1)];
    if (sum > best) {
      best = sum;
      best_start = start;
    }
  }
  Grid grid;
  grid.sixteenth = sixteenth.frames;
  grid.phase = (best_start + span / 2.0) * sixteenth.width;
  grid.score = Kappa(best, total, sixteenth.chance);
  return grid;
}

// The best grid for some moments among the 16ths of the beats a musician counts, tried
// shortest first, each this much longer than the last: the first of the best scores. Scoring
// every 16th would cost some 1,900 histograms a window; instead a run of neighbouring 16ths
// gets an upper bound on its scores from one histogram, and only runs whose bound could beat
// the best found so far are split and, at the end, scored one by one. The result is the one
// a score of every 16th would give.
class GridSearch {
 public:
  // At frames of `frame_samples` samples at 44,100 Hz.
  GridSearch(double frames_per_second, double frame_samples) {
    const double shortest = frames_per_second * 60 / kMostBpm / 4;
    const double longest = frames_per_second * 60 / kLeastBpm / 4;
    for (double frames = shortest; frames <= longest; frames *= kSearchStep) sixteenths_.push_back(SixteenthOf(frames));
    // The runs are the same for every window: laid out once, each followed by its parts.
    for (std::size_t from = 0; from < sixteenths_.size(); from += kFirstRun) {
      roots_.push_back(runs_.size());
      runs_.push_back(RunOf(from, std::min(from + kFirstRun, sixteenths_.size()), frame_samples));
      Split(roots_.back(), frame_samples);
    }
    for (const Sixteenth& s : sixteenths_) {
      least_chance_ = std::min(least_chance_, s.chance);
      if (s.span >= s.bins) apart_ = 0;  // a window round the whole 16th: no two notes are apart
      near_ = std::max(near_, s.span * s.width);
      apart_ = std::min(apart_, s.frames - s.span * s.width);
    }
  }

  // The best grid of all. `moments` are in frame order, as are all below.
  // Of a span, or of a MomentRange too long to lay out in memory.
  template <typename Range>
  Grid Best(const Range& moments) {
    const std::optional<Grid> best = Search(moments, std::nullopt);
    return best ? *best : Grid{0, 0, -1};
  }

  // The best grid, where it scores more than kKeepMargin above `current`; none otherwise.
  std::optional<Grid> BestAbove(std::span<const Moment> moments, double current) {
    std::optional<Grid> best = Search(moments, current);
    if (best && current >= best->score - kKeepMargin) best.reset();
    return best;
  }

 private:
  static constexpr double kNoBound = HUGE_VAL;
  // Measured on the real logs: longer runs seldom bound anything, a bound costs about what
  // scoring a 16th does.
  static constexpr std::size_t kFirstRun = 32;  // 16ths a run starts with
  static constexpr std::size_t kSplit = 2;      // parts a run splits into
  static constexpr std::size_t kLeastRun = 2;   // scored one by one from here
  static constexpr int kBoundBinBits = 6;
  static constexpr std::size_t kBoundBins = 1 << kBoundBinBits;  // the bound's histogram, over the 16th

  // A run of sixteenths_, and what its bound needs.
  struct Run {
    std::size_t from = 0, to = 0;
    std::size_t parts = 0, first_part = 0;  // in runs_
    bool windows = true;        // every 16th's window is less than the 16th
    double reach = 0;           // the widest window, a share of the 16th
    double least_chance = 1;
    double drift_per_frame = 0;  // how far the 16ths' places move apart a frame, in 16ths
    std::uint64_t step = 0;      // the middle 16th a sample, in 64-bit fixed point
  };

  static Run RunOf(const std::vector<Sixteenth>& sixteenths, std::size_t from, std::size_t to, double frame_samples) {
    Run run;
    run.from = from;
    run.to = to;
    for (std::size_t i = from; i < to; ++i) {
      const Sixteenth& s = sixteenths[i];
      run.windows = run.windows && s.span < s.bins;
      run.reach = std::max(run.reach, static_cast<double>(s.span) / s.bins);
      run.least_chance = std::min(run.least_chance, s.chance);
    }
    const Sixteenth& middle = sixteenths[(from + to) / 2];
    run.drift_per_frame = std::max(sixteenths[from].per_frame - middle.per_frame, middle.per_frame - sixteenths[to - 1].per_frame);
    run.step = static_cast<std::uint64_t>(std::ldexp(middle.per_frame / frame_samples, 64));
    return run;
  }
  Run RunOf(std::size_t from, std::size_t to, double frame_samples) const { return RunOf(sixteenths_, from, to, frame_samples); }

  void Split(std::size_t index, double frame_samples) {
    const std::size_t from = runs_[index].from;
    const std::size_t to = runs_[index].to;
    if (to - from <= kLeastRun) return;
    const std::size_t step = (to - from + kSplit - 1) / kSplit;
    const std::size_t first = runs_.size();
    for (std::size_t at = from; at < to; at += step) runs_.push_back(RunOf(at, std::min(at + step, to), frame_samples));
    const std::size_t end = runs_.size();
    runs_[index].first_part = first;
    runs_[index].parts = end - first;
    for (std::size_t i = first; i < end; ++i) Split(i, frame_samples);
  }

  // What every bound of one search shares.
  template <typename Range>
  struct Window {
    Range moments;
    double total = 0;     // weight
    double off_grid = 0;  // weight off every grid's window
    double span = 0;      // frames from the first moment to the last
    double slack = 0;     // rounding, a share of a 16th
    bool counts = false;  // the weights fit the bound's 32-bit histogram
  };

  // Two notes apart by more than any 16th's window and less than the shortest 16th less its
  // window are never both in a grid's window: of each such pair, the lighter is off every grid.
  template <typename Range>
  double OffGrid(const Range& moments) const {
    const double slack = 1e-9 + 1e-14 * moments.back().frame;
    double off = 0;
    for (std::size_t i = 0; i + 1 < moments.size(); ++i) {
      const double gap = moments[i + 1].frame - moments[i].frame;
      if (gap > near_ + slack && gap < apart_ - slack) {
        off += std::min(moments[i].weight, moments[i + 1].weight);
        ++i;
      }
    }
    return off;
  }

  // Onsets a window at any 16th of the run holds lie, at the run's middle 16th, within a
  // window wider by how far the run's places drift apart across the moments; their weight
  // there (from a coarser histogram, so a bin more each side) bounds the hits of every 16th
  // of the run, and the run's least chance bounds its scores.
  template <typename Range>
  double Bound(const Window<Range>& window, const Run& run) const {
    if (!window.counts || !run.windows) return kNoBound;
    const double wide = run.reach + run.drift_per_frame * (1 + 1e-9) * window.span + window.slack;
    const auto covered = static_cast<std::size_t>(wide * kBoundBins) + 3;
    if (covered >= kBoundBins) return kNoBound;
    // The place of a sample within the 16th in fixed point: the fraction is the low bits of
    // the product, whatever the whole part.
    std::array<std::uint32_t, kBoundBins> histogram{};
    for (const Moment& m : window.moments)
      histogram[(m.sample * run.step) >> (64 - kBoundBinBits)] += static_cast<std::uint32_t>(m.weight);
    // The most a run of `covered` bins holds, round the 16th, from the sums up to each bin.
    std::array<std::uint32_t, kBoundBins + 1> below{};
    for (std::size_t i = 0; i < kBoundBins; ++i) below[i + 1] = below[i] + histogram[i];
    const std::uint32_t all = below[kBoundBins];
    std::uint32_t most = 0;
    for (std::size_t i = 0; i + covered <= kBoundBins; ++i) most = std::max(most, below[i + covered] - below[i]);
    for (std::size_t i = kBoundBins - covered + 1; i < kBoundBins; ++i)
      most = std::max(most, all - below[i] + below[i + covered - kBoundBins]);
    const double hits = std::min(static_cast<double>(most), window.total - window.off_grid);
    return std::max(0.0, Kappa(hits, window.total, run.least_chance)) + 1e-9;
  }

  // The first of the best grids, or with `current`, the first of the best when the best scores
  // more than kKeepMargin above it (else a grid that does not, or none).
  template <typename Range>
  std::optional<Grid> Search(const Range& moments, std::optional<double> current) {
    Window<Range> window{.moments = moments};
    window.total = WeightOf(moments);
    if (moments.empty() || window.total <= 0) return BestPhase(moments, sixteenths_.front());  // as every other 16th
    window.off_grid = OffGrid(moments);
    window.span = moments.back().frame - moments.front().frame;
    // A few units in the last place of the grid index where BestPhase works it out, and the
    // fixed-point step's rounding.
    window.slack = 1e-12 + 1e-14 * moments.back().frame / sixteenths_.front().frames +
                   std::ldexp(static_cast<double>(moments.back().sample) + 1, -62);
    window.counts = window.total < 0x1p31;
    std::optional<Grid> best;
    std::size_t best_index = 0;
    // Whether no 16th of a run scoring `bound` at most, from `from` on, can change the result.
    auto beaten = [&](double bound, std::size_t from) {
      if (current && *current >= bound - kKeepMargin) return true;
      return best && (bound < best->score || (bound <= best->score && from > best_index));
    };
    // The off-grid notes alone may already show that no grid scores enough.
    if (beaten(std::max(0.0, Kappa(window.total - window.off_grid, window.total, least_chance_)) + 1e-9, 0))
      return std::nullopt;
    heap_.clear();
    auto add = [&](std::size_t index) {
      const double bound = Bound(window, runs_[index]);
      if (beaten(bound, runs_[index].from)) return;
      heap_.push_back({bound, index});
      std::push_heap(heap_.begin(), heap_.end());
    };
    for (const std::size_t root : roots_) add(root);
    // The runs of the highest bound first, so that the best is found early and bounds the rest.
    while (!heap_.empty()) {
      std::pop_heap(heap_.begin(), heap_.end());
      const Bounded top = heap_.back();
      heap_.pop_back();
      const Run& run = runs_[top.run];
      if (beaten(top.bound, run.from)) continue;
      for (std::size_t i = 0; i < run.parts; ++i) add(run.first_part + i);
      if (run.parts > 0) continue;
      for (std::size_t i = run.from; i < run.to; ++i) {
        const Grid grid = BestPhase(moments, sixteenths_[i]);
        if (!best || grid.score > best->score || (grid.score == best->score && i < best_index)) {
          best = grid;
          best_index = i;
        }
      }
    }
    return best;
  }

  struct Bounded {
    double bound;
    std::size_t run;  // in runs_
    bool operator<(const Bounded& other) const { return bound < other.bound; }
  };

  std::vector<Sixteenth> sixteenths_;
  std::vector<Run> runs_;
  std::vector<std::size_t> roots_;  // the runs that are no run's part, in order
  double least_chance_ = 1;
  double near_ = 0;         // frames: the widest window
  double apart_ = HUGE_VAL;  // frames: the least of a 16th less its window
  std::vector<Bounded> heap_;  // kept between searches for its memory
};

// The least-squares line through the moments a grid holds, phase and 16th refitted, over a
// span that doubles outward from `seed_frame`: each fit is close enough to number the moments
// of a span twice as long, so the grid is found to within a frame across any length.
Grid Track(MomentRange moments, Grid grid, double seed_frame) {
  if (moments.empty()) return grid;
  const double first = moments.front().frame;
  const double last = moments.back().frame;
  for (double half = kWindowFrames / 2;; half *= 2) {
    const double from = seed_frame - half;
    const double to = seed_frame + half;
    double w = 0, sn = 0, sx = 0, snn = 0, snx = 0;
    for (const Moment& m : moments.Within(from, to)) {
      if (!grid.Holds(m.frame)) continue;
      const double n = Round(grid.IndexOf(m.frame));
      w += m.weight;
      sn += m.weight * n;
      sx += m.weight * m.frame;
      snn += m.weight * n * n;
      snx += m.weight * n * m.frame;
    }
    const double spread = snn - sn * sn / std::max(w, 1.0);
    if (w >= 2 && spread > 0) {
      const double sixteenth = (snx - sn * sx / w) / spread;
      // A refit that moves the grid far is a fit to something else: keep what was found.
      if (std::abs(sixteenth / grid.sixteenth - 1) < 0.01) {
        grid.phase = (sx - sixteenth * sn) / w;
        grid.sixteenth = sixteenth;
      }
    }
    if (from <= first && to >= last) return grid;
  }
}

// The grid shifted by under a frame so that the most weight lies within a frame of its points,
// the middle of the best shifts: a voice that echoes the others a frame or two late (drivers
// do that) pulls the grid towards it by as much as keeps the others within their frame.
Grid Centred(MomentRange moments, Grid grid) {
  constexpr double kStep = 0.05;  // frames
  constexpr int kSteps = 14;      // each way: up to 0.7 frame
  constexpr int kLast = 2 * kSteps;
  // A moment is within a frame of a run of shifts, the distance falling as the shift grows:
  // its weight goes in where the run starts and out after it ends.
  auto distance = [](double offset, int i) { return offset - (i - kSteps) * kStep; };
  std::array<double, kLast + 2> changes{};
  for (const Moment& m : moments) {
    const double offset = grid.Offset(m.frame);
    int from = std::clamp(static_cast<int>(std::ceil((offset - 1) / kStep)) + kSteps, 0, kLast + 1);
    while (from > 0 && distance(offset, from - 1) <= 1) --from;
    while (from <= kLast && !(distance(offset, from) <= 1)) ++from;
    int to = std::clamp(static_cast<int>(std::floor((offset + 1) / kStep)) + kSteps, -1, kLast);
    while (to < kLast && distance(offset, to + 1) >= -1) ++to;
    while (to >= 0 && !(distance(offset, to) >= -1)) --to;
    if (from > to) continue;
    changes[static_cast<std::size_t>(from)] += m.weight;
    changes[static_cast<std::size_t>(to + 1)] -= m.weight;
  }
  // Whole numbers of notes: the sums are exact in any order.
  std::array<double, kLast + 1> within{};
  double running = 0;
  for (int i = 0; i <= kLast; ++i) within[static_cast<std::size_t>(i)] = running += changes[static_cast<std::size_t>(i)];
  const double best = *std::max_element(within.begin(), within.end());
  double sum = 0;
  int count = 0;
  for (int i = 0; i <= 2 * kSteps; ++i)
    if (within[static_cast<std::size_t>(i)] >= best - 1e-9) {
      sum += (i - kSteps) * kStep;
      ++count;
    }
  grid.phase += sum / count;
  return grid;
}

// The score of `grid`'s 16th over `moments`, at the best phase there.
double ScoreOf(MomentRange moments, double sixteenth) { return BestPhase(moments, SixteenthOf(sixteenth)).score; }


// ---- Where the grid changes -----------------------------------------------------------------

// A stretch of the song on one grid, from its first moment's frame.
struct Stretch {
  double start = 0;  // frames
  Grid grid;
};

// The moment where the song leaves `before` for `after`, among `moments`: the split that puts
// the most weight on the grid on each side.
double ChangePoint(MomentRange moments, const Grid& before, const Grid& after) {
  double on_after = 0;
  for (const Moment& m : moments) on_after += after.Holds(m.frame) ? m.weight : 0;
  double on_before = 0;
  double best = on_after;
  double point = moments.front().frame;
  for (std::size_t i = 0; i < moments.size(); ++i) {
    const Moment m = moments[i];
    on_before += before.Holds(m.frame) ? m.weight : 0;
    on_after -= after.Holds(m.frame) ? m.weight : 0;
    if (on_before + on_after > best && i + 1 < moments.size()) {
      best = on_before + on_after;
      point = moments[i + 1].frame;
    }
  }
  return point;
}

std::vector<Stretch> Stretches(MomentRange moments, double frame_samples) {
  auto window = [&](double start) { return moments.Between(start, start + kWindowFrames); };
  // The moments a search reads, laid out in memory for it.
  std::vector<Moment> near;
  auto laid_out = [&near](MomentRange range) {
    range.CopyTo(near);
    return std::span<const Moment>(near);
  };
  std::vector<double> windows;  // where those with enough onsets to say anything start
  // The window's moments, from the first at or after its start to the first at or after its
  // end, followed as it moves on: a log's long silences cost no searches.
  std::size_t first = 0;
  std::size_t end = 0;
  double weight = 0;  // whole notes: exact in any order
  const double last = moments.back().frame;
  for (double start = moments.front().frame; start <= last; start += kWindowFrames / 2) {
    for (Moment m; end < moments.size() && (m = moments[end]).frame < start + kWindowFrames; ++end) weight += m.weight;
    for (Moment m; first < end && (m = moments[first]).frame < start; ++first) weight -= m.weight;
    if (weight >= kLeastWindowWeight) windows.push_back(start);
  }
  GridSearch search(44100.0 / frame_samples, frame_samples);
  if (windows.empty()) return {{moments.front().frame, search.Best(moments)}};

  std::vector<Stretch> stretches{{moments.front().frame, search.Best(laid_out(window(windows.front())))}};
  std::vector<double> seeds{windows.front() + kWindowFrames / 2};
  std::optional<std::size_t> pending;  // a window that left the current grid
  for (std::size_t i = 1; i < windows.size(); ++i) {
    const MomentRange in = window(windows[i]);
    const double current = ScoreOf(in, stretches.back().grid.sixteenth);
    // No grid scores above 1: the current one this near it keeps without a search.
    std::optional<Grid> best;
    if (current < 1 - kKeepMargin) best = search.BestAbove(laid_out(in), current);
    if (!best || current >= best->score - kKeepMargin) {
      pending.reset();
      continue;
    }
    if (!pending) {
      pending = i;
      continue;
    }
    // Two windows in a row on another grid: the song changed tempo between the first's start
    // and the second's end, where the old grid, fitted up to there, stops holding.
    const double from = windows[*pending];
    const double to = windows[i] + kWindowFrames;
    const MomentRange before = moments.Between(stretches.back().start, from + kWindowFrames / 2);
    const Grid old_grid = Track(before, stretches.back().grid, seeds.back());
    const Grid new_grid = Track(in, *best, windows[i] + kWindowFrames / 2);
    const MomentRange around = moments.Between(from, to);
    const double point = around.empty() ? from : ChangePoint(around, old_grid, new_grid);
    if (point > stretches.back().start) {
      stretches.push_back({point, new_grid});
      seeds.push_back(windows[i] + kWindowFrames / 2);
    }
    pending.reset();
  }
  // Each stretch's grid, refitted over all of it.
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    const double end = i + 1 < stretches.size() ? stretches[i + 1].start : last + 1;
    const MomentRange in = moments.Between(stretches[i].start, end);
    stretches[i].grid = Centred(in, Track(in, stretches[i].grid, seeds[i]));
  }
  return stretches;
}

// ---- Beats and bars -------------------------------------------------------------------------

// How the song's rows group: four 16ths a beat, or three (compound time, a row an 8th) or six
// (a row a 16th) to a dotted quarter, or four 8ths to a half note (cut time, half rows 16ths).
struct Feel {
  int rows_a_beat = 4;
  int rows_a_quarter = 4;
  std::uint64_t TicksARow() const { return kTicksPerQuarter / static_cast<std::uint64_t>(rows_a_quarter); }
  std::uint64_t BeatTicks() const { return TicksARow() * static_cast<std::uint64_t>(rows_a_beat); }
  bool Compound() const { return rows_a_beat % 3 == 0; }
  bool Cut() const { return rows_a_beat == 4 && rows_a_quarter == 2; }
};

// Rows in compound time only when their accents every three rows stand out by this much more
// than every four rows' (0 to 1 each): a song in 4/4 with some triplet figures keeps its 16ths.
constexpr double kCompoundMargin = 0.1;
// Cut time where this share of the weight starts half-way between rows: 32nds of a 16th grid,
// a row then an 8th and its half a 16th, under a half-note beat (2/2). Real songs on a 16th grid
// put under 1% there; made logs' random notes up to 28%, but then with a third of the weight
// off both the rows and their halves.
constexpr double kHalfRows = 0.11;
constexpr double kRowsOfHalved = 0.75;
constexpr double kHalvesOfMissed = 0.9;
// Weight on the grid the rows' grouping needs: a few dozen notes' chance accents (the random
// notes of a made log) tell nothing; a minute of music holds a thousand.
constexpr double kLeastFeelWeight = 128;
// The 8ths of a beat of six rows: their rows carry this much more than the 16ths' between.
constexpr double kEighthRowsMargin = 1.15;

// The weight starting on each row of `grid`, by its index mod 24 (every grouping of 3, 4 or 6 rows).
using RowWeights = std::array<double, 24>;
RowWeights WeightOnRows(MomentRange moments, const Grid& grid) {
  RowWeights weights{};
  for (const Moment& m : moments) {
    if (!grid.Holds(m.frame)) continue;
    const long long n = RoundToInt(grid.IndexOf(m.frame));
    weights[static_cast<std::size_t>(((n % 24) + 24) % 24)] += m.weight;
  }
  return weights;
}

// How much the heaviest of the places mod `period` stands above their mean (1: not at all).
double StandsOut(const RowWeights& rows, int period) {
  std::array<double, 6> weight{};
  for (std::size_t k = 0; k < rows.size(); ++k) weight[k % static_cast<std::size_t>(period)] += rows[k];
  const double top = *std::max_element(weight.begin(), weight.begin() + period);
  const double mean = std::accumulate(weight.begin(), weight.begin() + period, 0.0) / period;
  return mean > 0 ? top / mean : 1.0;
}

// The feel of the rows of `grid` (frames of `frame` samples): compound where groups of three
// rows stand out plainly more than groups of four do beyond every other row's accent. The beat
// is three rows (a row an 8th) where that is a tempo a musician counts and nothing marks the
// 8ths of a beat of six, its rows 2 and 4 above 1, 3 and 5; else six (a row a 16th). Else cut
// time where many notes fall half-way between rows and four rows are a beat a musician counts.
Feel FeelOf(MomentRange moments, const Grid& grid, double frame) {
  const RowWeights rows = WeightOnRows(moments, grid);
  if (std::accumulate(rows.begin(), rows.end(), 0.0) < kLeastFeelWeight) return {};
  const double us = grid.sixteenth * frame * kUsPerSample;
  // Each as a share of the most it can be (a song on one row of the cycle stands out 3 and 4 x 2).
  if ((StandsOut(rows, 3) - 1) / 2 <= StandsOut(rows, 4) / StandsOut(rows, 2) - 1 + kCompoundMargin) {
    double total = 0, on = 0, halves = 0;
    for (const Moment& m : moments) {
      total += m.weight;
      const double off = std::abs(grid.Offset(m.frame));
      if (off <= kOnGrid) on += m.weight;
      else if (std::abs(off - grid.sixteenth / 2) <= kOnGrid) halves += m.weight;
    }
    // The rows hold most, and their halves nearly all the rest: notes at random, or on a grid of
    // frames, put a share on the halves too.
    const bool halved = halves >= kHalfRows * total && on >= kRowsOfHalved * total && halves >= kHalvesOfMissed * (total - on);
    if (halved && 4 * us >= kFastestBeatUs && 4 * us <= kSlowestBeatUs) return {4, 2};
    return {};
  }
  std::array<double, 6> six{};
  for (std::size_t k = 0; k < rows.size(); ++k) six[k % 6] += rows[k];
  const auto beat = static_cast<std::size_t>(std::max_element(six.begin(), six.end()) - six.begin());
  const auto at = [&](std::size_t row) { return six[(beat + row) % 6]; };
  const bool eighths = (at(2) + at(4)) / 2 > (at(1) + at(3) + at(5)) / 3 * kEighthRowsMargin;
  const bool three_counted = 3 * us >= kFastestBeatUs && 3 * us <= kSlowestBeatUs;
  const bool six_counted = 6 * us >= kFastestBeatUs && 6 * us <= kSlowestBeatUs;
  if (three_counted && (!eighths || !six_counted)) return {3, 2};
  return {6, 4};
}

// Which of a beat's places (rows) the beat falls on: the one most weight starts on.
int BeatPlace(MomentRange moments, const Grid& grid, const Feel& feel) {
  std::array<double, 6> weight{};
  const long long rows = feel.rows_a_beat;
  for (const Moment& m : moments) {
    if (!grid.Holds(m.frame)) continue;
    const long long n = RoundToInt(grid.IndexOf(m.frame));
    weight[static_cast<std::size_t>(((n % rows) + rows) % rows)] += m.weight;
  }
  return static_cast<int>(std::max_element(weight.begin(), weight.begin() + rows) - weight.begin());
}

// A bar is 3 or 4 beats: the weight on beats k is summed by k mod 12, which tells both.
constexpr std::size_t kBeatCycle = 12;
using BeatWeights = std::array<double, kBeatCycle>;

// The weight starting on the beats `first_beat + k x rows_a_beat` rows of `grid`, k = 0, 1, 2...,
// by k mod 12.
BeatWeights WeightOnBeats(MomentRange moments, const Grid& grid, long long first_beat, const Feel& feel) {
  BeatWeights weights{};
  const long long rows = feel.rows_a_beat;
  for (const Moment& m : moments) {
    if (!grid.Holds(m.frame)) continue;
    const long long n = RoundToInt(grid.IndexOf(m.frame)) - first_beat;
    if (n < 0 || n % rows != 0) continue;
    weights[static_cast<std::size_t>(n / rows) % kBeatCycle] += m.weight;
  }
  return weights;
}

struct Metre {
  int numerator = 4;
  int downbeat = 0;  // beats from the first beat to the first downbeat
};

// Places of the bar whose downbeats weigh within this share of the heaviest's are alike: the
// drums choose among them.
constexpr double kAlikeDownbeats = 0.05;

// How well the drums fit bars of `numerator` beats whose first downbeat is beat `downbeat`:
// kicks on downbeats, snares on the beats between (2 and 4 of 4/4, 2 and 3 of 3/4).
double DrumsFit(const BeatWeights& kicks, const BeatWeights& snares, int numerator, int downbeat) {
  double fit = 0;
  for (std::size_t k = 0; k < kBeatCycle; ++k) {
    const int place = (static_cast<int>(k) - downbeat + static_cast<int>(kBeatCycle)) % numerator;
    fit += place == 0 ? kicks[k] : snares[k] * (numerator == 3 || place % 2 == 1);
  }
  return fit;
}

// The bar whose downbeats carry the most weight against its other beats; 3 beats only when
// that stands out plainly more than with 4, and never in compound time (9/8 is rare). Of
// places that weigh alike, the one the drums fit best.
Metre MetreOf(const BeatWeights& beats, const BeatWeights& kicks, const BeatWeights& snares, bool compound, bool cut) {
  auto bars = [&](int numerator, int& place) {
    std::array<double, 4> weight{};
    for (std::size_t k = 0; k < kBeatCycle; ++k) weight[k % static_cast<std::size_t>(numerator)] += beats[k];
    const auto top = std::max_element(weight.begin(), weight.begin() + numerator);
    place = static_cast<int>(top - weight.begin());
    for (int other = 0; other < numerator; ++other)
      if (weight[static_cast<std::size_t>(other)] >= *top * (1 - kAlikeDownbeats) &&
          DrumsFit(kicks, snares, numerator, other) > DrumsFit(kicks, snares, numerator, place))
        place = other;
    const double mean = std::accumulate(weight.begin(), weight.begin() + numerator, 0.0) / numerator;
    return mean > 0 ? *top / mean : 1.0;
  };
  Metre four, three, two;
  three.numerator = 3;
  two.numerator = 2;
  if (cut) {
    bars(2, two.downbeat);
    return two;
  }
  const double stands_four = bars(4, four.downbeat);
  const double stands_three = bars(3, three.downbeat);
  return !compound && stands_three > stands_four * kTripleMargin ? three : four;
}

// The drums of `samples` (in order) on the beats `first_beat + k x rows_a_beat` rows of `grid`
// between frames `from` and `to`, by k mod 12, as WeightOnBeats counts the onsets.
BeatWeights DrumsOnBeats(std::span<const std::uint64_t> samples, double frame, double from, double to, const Grid& grid,
                         long long first_beat, const Feel& feel) {
  BeatWeights weights{};
  const long long rows = feel.rows_a_beat;
  for (const std::uint64_t s : samples) {
    const double at = static_cast<double>(s) / frame;
    if (at < from - kOnGrid || at >= to || !grid.Holds(at)) continue;
    const long long n = RoundToInt(grid.IndexOf(at)) - first_beat;
    if (n < 0 || n % rows != 0) continue;
    weights[static_cast<std::size_t>(n / rows) % kBeatCycle] += 1;
  }
  return weights;
}

// ---- The map --------------------------------------------------------------------------------

std::uint32_t TempoOfUs(double us) {
  return static_cast<std::uint32_t>(std::clamp(std::llround(us), static_cast<long long>(kLeastTempo),
                                               static_cast<long long>(kMostTempo)));
}

// Lays the map down segment by segment, keeping the exact time a player reaches.
class MapBuilder {
 public:
  // Of beats `beat_ticks` long: a quarter note, or a dotted quarter.
  explicit MapBuilder(std::uint64_t beat_ticks)
      : beat_ticks_(beat_ticks), eighths_a_beat_(static_cast<double>(beat_ticks / kTicksPerEighth)) {
    map_.segments.clear();
  }

  // From the current tick, `beats` beats at `us_per_quarter`.
  void Run(std::uint32_t us_per_quarter, std::uint64_t beats) { RunTicks(us_per_quarter, beats * beat_ticks_); }

  // The lead-in, from the log's start up to the music's first 8th at `sample`: whole 8ths at a
  // tempo a musician counts, as near the song's `eighth_samples` as that allows, so that a
  // notation program reads a pickup bar of 8ths, the silence before the music as its rests.
  // Under the shortest 8th of that range, the lead-in takes in the music's first 8ths too (their
  // notes a little off their places) rather than state a tempo no one counts. None where the
  // music starts within half a frame. Returns the 8ths of the music taken in.
  int LeadTo(double sample, double eighth_samples, double frame_samples) {
    constexpr int kMostTaken = 64;  // any 8th of a song's tempo gets there in a few
    if (sample < frame_samples / 2 || !(eighth_samples > 0)) return 0;
    for (int taken = 0; taken < kMostTaken; ++taken) {
      const double until = sample + taken * eighth_samples;
      const double us = until * kUsPerSample;
      const double least = std::ceil(us * eighths_a_beat_ / kSlowestBeatUs);
      const double most = std::floor(us * eighths_a_beat_ / kFastestBeatUs);
      if (least > most || most < 1) continue;
      const double eighths = std::clamp(std::round(until / eighth_samples), std::max(1.0, least), most);
      RunTicks(TempoOfUs(2 * us / eighths), static_cast<std::uint64_t>(eighths) * kTicksPerEighth);
      return taken;
    }
    return 0;
  }

  // Beats that end exactly at `sample` (a beat of the song), each as near `beat_samples` as
  // whole beats allow at a tempo a musician counts; none if it is under half a frame away, the
  // grid shifted by so little. A gap too short for a beat of that range takes back beats of
  // the stretch before it. Returns how many.
  std::uint64_t BridgeTo(double sample, double beat_samples, double frame_samples) {
    for (;;) {
      const double gap = sample - static_cast<double>(time_) / kUnitsPerSample;
      if (gap < frame_samples / 2) return 0;
      const double gap_us = gap * kUsPerSample;
      double least = std::max(1.0, std::ceil(gap_us / kSlowestBeatUs));
      const double most = std::floor(gap_us / kFastestBeatUs);
      if (least > most && TakeBackBeat()) continue;
      // Under a beat of the fastest, with no beat before it to take: one beat, however fast.
      if (least > most) least = 1;
      const auto beats = static_cast<std::uint64_t>(std::clamp(std::round(gap / beat_samples), least, std::max(least, most)));
      Run(TempoOfUs(gap_us / static_cast<double>(beats * beat_ticks_) * kTicksPerQuarter), beats);
      return beats;
    }
  }

  // Where the beats a stretch runs start: what a bridge may take back from.
  void StartStretch() { stretch_tick_ = tick_; }

  double sample() const { return static_cast<double>(time_) / kUnitsPerSample; }
  std::uint64_t tick() const { return tick_; }
  TempoMap& map() { return map_; }

  // From the current tick, `ticks` ticks at `us_per_quarter`.
  void RunTicks(std::uint32_t us_per_quarter, std::uint64_t ticks) {
    if (ticks == 0) return;
    if (map_.segments.empty() || map_.segments.back().us_per_quarter != us_per_quarter)
      map_.segments.push_back({tick_, time_, us_per_quarter});
    tick_ += ticks;
    time_ += ticks * kUnitsPerTempoTick * us_per_quarter;
  }

 private:
  // The last beat of the stretch run last, if it has one to spare.
  bool TakeBackBeat() {
    if (map_.segments.empty() || tick_ < stretch_tick_ + 2 * beat_ticks_) return false;
    const TempoSegment& last = map_.segments.back();
    if (last.start_tick > stretch_tick_) return false;
    tick_ -= beat_ticks_;
    time_ -= beat_ticks_ * kUnitsPerTempoTick * last.us_per_quarter;
    return true;
  }

  std::uint64_t beat_ticks_;
  double eighths_a_beat_;
  TempoMap map_;
  std::uint64_t tick_ = 0;
  std::uint64_t time_ = 0;  // units
  std::uint64_t stretch_tick_ = 0;
};

}  // namespace

// ---- TempoMap ---------------------------------------------------------------------------------

std::uint64_t TempoMap::TickOf(std::uint64_t sample) const {
  std::size_t segment = 0;
  return TickOf(sample, segment);
}

std::uint64_t TempoMap::TickOf(std::uint64_t sample, std::size_t& found) const {
  const Wide at = Wide{sample} * kUnitsPerSample;
  const auto holds = [&](std::size_t k) {
    return k < segments.size() && segments[k].start_time <= at &&
           (k + 1 == segments.size() || at < segments[k + 1].start_time);
  };
  if (!holds(found)) {
    auto after = std::upper_bound(segments.begin(), segments.end(), at,
                                  [](Wide t, const TempoSegment& s) { return t < s.start_time; });
    if (after != segments.begin()) --after;
    found = static_cast<std::size_t>(after - segments.begin());
  }
  const auto segment = segments.begin() + static_cast<std::ptrdiff_t>(found);
  const Wide per_tick = Wide{kUnitsPerTempoTick} * segment->us_per_quarter;
  const Wide into = at - segment->start_time;
  // Within hours of a segment's start the sums fit a word, whose division is many times faster.
  if (into < (Wide{1} << 61)) {
    const auto word_into = static_cast<std::uint64_t>(into);
    const auto word_tick = static_cast<std::uint64_t>(per_tick);
    return segment->start_tick + (2 * word_into + word_tick) / (2 * word_tick);
  }
  return segment->start_tick + static_cast<std::uint64_t>((2 * into + per_tick) / (2 * per_tick));
}

double TempoMap::SampleOf(std::uint64_t tick) const {
  auto segment = std::upper_bound(segments.begin(), segments.end(), tick,
                                  [](std::uint64_t t, const TempoSegment& s) { return t < s.start_tick; });
  if (segment != segments.begin()) --segment;
  const double units = static_cast<double>(segment->start_time) +
                       static_cast<double>(tick - segment->start_tick) * kUnitsPerTempoTick * segment->us_per_quarter;
  return units / kUnitsPerSample;
}

std::vector<TimeSignature> TempoMap::TimeSignatures() const {
  std::vector<TimeSignature> signatures;
  const bool compound = beat_ticks % kTicksPerQuarter != 0;
  // A MIDI clock is 1/24 quarter note: the metronome clicks the beat.
  const int clocks = static_cast<int>(beat_ticks * 24 / kTicksPerQuarter);
  if (bar_one_tick > 0) {
    const bool quarters = !compound && bar_one_tick % kTicksPerQuarter == 0;
    signatures.push_back({0, static_cast<int>(bar_one_tick / (quarters ? kTicksPerQuarter : kTicksPerEighth)),
                          quarters ? kQuarterPower : kEighthPower, clocks});
  }
  if (compound)
    signatures.push_back({bar_one_tick, static_cast<int>(numerator * beat_ticks / kTicksPerEighth), kEighthPower, clocks});
  else if (beat_ticks == 2 * kTicksPerQuarter)
    signatures.push_back({bar_one_tick, numerator, 1, clocks});
  else
    signatures.push_back({bar_one_tick, numerator, kQuarterPower, clocks});
  return signatures;
}

TempoMap FramesTempoMap() { return TempoMap{}; }

TempoMap FixedTempoMap(double bpm) {
  TempoMap map;
  map.segments.front().us_per_quarter = bpm > 0 ? TempoOfUs(60e6 / bpm) : kMostTempo;
  return map;
}

// ---- Finding the map ----------------------------------------------------------------------------

namespace {

// Onsets past a year are no song's, and their exact times would not fit the segments' units.
constexpr std::uint64_t kLastAnalysed = std::uint64_t{1} << 40;

double FrameSamples(std::uint64_t frame_samples) { return static_cast<double>(std::max<std::uint64_t>(frame_samples, 1)); }

// The map of a song's moments (of frames of `frame` samples) whose log ends at `end_sample`.
TempoMap MapOf(const Moments& all, double frame, std::uint64_t end_sample, std::optional<std::uint64_t> loop_sample,
               const BarDrums& drums) {
  if (all.weight() < kLeastWindowWeight) return FramesTempoMap();
  const MomentRange moments(all);
  const std::vector<Stretch> stretches = Stretches(moments, frame);
  // The song's feel, from its first grid: a bar line is the same through every stretch.
  const Feel feel = FeelOf(moments.Between(stretches.front().start, stretches.size() > 1 ? stretches[1].start : HUGE_VAL),
                           stretches.front().grid, frame);
  const long long rows_a_beat = feel.rows_a_beat;
  const long long rows_an_eighth = feel.rows_a_quarter / 2;
  MapBuilder builder(feel.BeatTicks());
  TempoMap& map = builder.map();
  map.beat_ticks = static_cast<std::uint32_t>(feel.BeatTicks());
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    const Grid& grid = stretches[i].grid;
    const double end = i + 1 < stretches.size() ? stretches[i + 1].start : HUGE_VAL;
    const MomentRange in = moments.Between(stretches[i].start, end);
    const int place = BeatPlace(in, grid, feel);
    // The stretch's first beat: the last at or before its first onset, so that a pickup's
    // notes stand on the grid, unless that beat would come before the map has reached it.
    const double beat = static_cast<double>(rows_a_beat) * grid.sixteenth;
    const std::uint32_t tempo = TempoOfUs(feel.rows_a_quarter * grid.sixteenth * frame * kUsPerSample);
    const double first_row = grid.IndexOf(stretches[i].start + kOnGrid);
    long long n = static_cast<long long>(std::floor((first_row - place) / static_cast<double>(rows_a_beat))) * rows_a_beat + place;
    auto frame_of = [&](long long index) { return grid.phase + static_cast<double>(index) * grid.sixteenth; };
    if (i == 0) {
      // The music's first 8th: the last at or before its first onset, so that a pickup's notes
      // stand on the grid, or the next where the log starts after it. Before it, a lead-in.
      long long eighth = n + static_cast<long long>(std::floor((first_row - static_cast<double>(n)) / static_cast<double>(rows_an_eighth))) * rows_an_eighth;
      while (frame_of(eighth) < -kOnGrid) eighth += rows_an_eighth;
      eighth += rows_an_eighth * builder.LeadTo(std::max(0.0, frame_of(eighth)) * frame,
                                                static_cast<double>(rows_an_eighth) * grid.sixteenth * frame, frame);
      while (n < eighth) n += rows_a_beat;
      const std::uint64_t lead = builder.tick();
      const std::uint64_t first_beat = lead + static_cast<std::uint64_t>(n - eighth) * feel.TicksARow();
      const auto drums_on_beats = [&](std::span<const std::uint64_t> samples) {
        return DrumsOnBeats(samples, frame, stretches[i].start, end, grid, n, feel);
      };
      const Metre metre = MetreOf(WeightOnBeats(in, grid, n, feel), drums_on_beats(drums.kicks), drums_on_beats(drums.snares),
                                  feel.Compound(), feel.Cut());
      map.numerator = metre.numerator;
      map.first_beat_tick = first_beat % map.beat_ticks;
      const std::uint64_t bar = static_cast<std::uint64_t>(metre.numerator) * map.beat_ticks;
      map.bar_one_tick = (first_beat + static_cast<std::uint64_t>(metre.downbeat) * map.beat_ticks) % bar;
      // From the lead-in's end to the first beat, at the song's tempo.
      builder.StartStretch();
      builder.RunTicks(tempo, first_beat - lead);
    } else {
      while (frame_of(n) < builder.sample() / frame - kOnGrid) n += rows_a_beat;
      builder.BridgeTo(frame_of(n) * frame, beat * frame, frame);
      builder.StartStretch();
    }
    const double first = frame_of(n);  // frames
    // The stretch's beats up to its last before the next stretch's first onset; the last
    // stretch's past the log's end, so that its final ticks are on the grid too.
    const double log_end = static_cast<double>(std::min(end_sample, kLastAnalysed)) / frame;
    const double last = i + 1 < stretches.size() ? end : std::max(moments.back().frame, log_end) + beat;
    const auto beats = static_cast<std::uint64_t>(std::max(1.0, std::floor((last - first) / beat)));
    builder.Run(tempo, beats);
  }
  // A song loops back to the start of a bar, whatever its onsets lean on: where the loop
  // starts on a beat, that beat is a downbeat.
  if (loop_sample && *loop_sample < kLastAnalysed) {
    const std::uint64_t loop_tick = map.TickOf(*loop_sample);
    if (loop_tick >= map.first_beat_tick) {
      const std::uint64_t beat = (loop_tick - map.first_beat_tick + map.beat_ticks / 2) / map.beat_ticks;
      if (std::abs(map.SampleOf(map.first_beat_tick + beat * map.beat_ticks) - static_cast<double>(*loop_sample)) <= frame)
        map.bar_one_tick = map.first_beat_tick + beat % static_cast<std::uint64_t>(map.numerator) * map.beat_ticks;
    }
  }
  return map;
}

}  // namespace

TempoMap FindTempoMap(const OnsetLog& log, BarDrums drums) {
  std::vector<std::uint64_t> sorted;
  std::span<const std::uint64_t> onsets = log.onsets;
  if (!std::is_sorted(onsets.begin(), onsets.end())) {
    sorted.assign(onsets.begin(), onsets.end());
    std::sort(sorted.begin(), sorted.end());
    onsets = sorted;
  }
  std::size_t given = 0;
  return FindTempoMap(
      [&](std::span<std::uint64_t> run) {
        const std::size_t count = std::min(run.size(), onsets.size() - given);
        std::copy_n(onsets.begin() + static_cast<std::ptrdiff_t>(given), count, run.begin());
        given += count;
        return count;
      },
      log.frame_samples, log.end_sample, log.loop_sample, drums);
}

TempoMap FindTempoMap(const std::function<std::size_t(std::span<std::uint64_t>)>& next, std::uint64_t frame_samples,
                      std::uint64_t end_sample, std::optional<std::uint64_t> loop_sample, BarDrums drums) {
  const double frame = FrameSamples(frame_samples);
  Moments moments(frame);
  std::array<std::uint64_t, 4096> run;
  for (std::size_t count; (count = next(run)) != 0;) {
    for (std::size_t i = 0; i < count; ++i) {
      if (run[i] >= kLastAnalysed) return MapOf(moments, frame, end_sample, loop_sample, drums);
      moments.Add(run[i]);
    }
  }
  return MapOf(moments, frame, end_sample, loop_sample, drums);
}

}  // namespace korvane::faithful
