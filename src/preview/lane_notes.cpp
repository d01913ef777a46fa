/*
 * Collects the notes of several lanes and gives back shapes to draw, thinning them when there are
 * too many. Notes keep their exact edges until the slots held pass most_shapes_; then all of them,
 * and those added later, become bits in a grid of pixel columns. Shapes reads either form, joining
 * grid bits by one stride shared by all lanes. That stride is worked out once and kept, so add
 * every note before the first call to Stride or Shapes.
 */
#include "preview/lane_notes.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvane::preview {

namespace {

constexpr int kWordBits = 64;

// The first pixel column whose centre lies at or after `edge`, as the raster fills a box.
int From(double edge) { return static_cast<int>(std::ceil(std::clamp(edge, -1e9, 1e9) - 0.5)); }

}  // namespace

LaneNotes::LaneNotes(std::vector<LaneRows> lanes, double left, int columns, std::size_t most_shapes)
    : lanes_(std::move(lanes)), left_(left), columns_(std::max(columns, 1)), most_shapes_(most_shapes),
      held_(lanes_.size()) {}

void LaneNotes::Add(std::size_t lane, std::size_t order, int row, double x0, double x1) {
  if (gridded_) {
    Mark(lane, row, x0, x1);
    return;
  }
  std::vector<Held>& held = held_[lane];
  // Notes may come out of order, so skipped places count as held too: order 3 in an empty lane
  // adds 4.
  if (order >= held.size()) {
    held_count_ += order + 1 - held.size();
    held.resize(order + 1);
  }
  held[order] = {x0, x1, row};
  if (held_count_ > most_shapes_) ToGrid();
}

void LaneNotes::ToGrid() {
  gridded_ = true;
  // Rounded up to whole words: 65 columns take 2.
  words_ = static_cast<std::size_t>((columns_ + kWordBits - 1) / kWordBits);
  std::size_t rows = 0;
  for (const LaneRows& lane : lanes_) {
    first_row_.push_back(rows);
    rows += static_cast<std::size_t>(lane.rows);
  }
  grid_.assign(rows * words_, 0);
  for (std::size_t lane = 0; lane < held_.size(); ++lane) {
    for (const Held& note : held_[lane])
      if (note.row >= 0) Mark(lane, note.row, note.x0, note.x1);
  }
  held_ = {};
  held_count_ = 0;
}

std::uint64_t* LaneNotes::Row(std::size_t lane, int row) {
  return &grid_[(first_row_[lane] + static_cast<std::size_t>(row)) * words_];
}

void LaneNotes::Mark(std::size_t lane, int row, double x0, double x1) {
  int from = 0, to = 0;
  // A strike outside the columns clamps to -1 or columns_, which leaves the loop below nothing to
  // set.
  if (lanes_[lane].drums) {
    from = static_cast<int>(std::floor(std::clamp(x0 - left_, -1.0, static_cast<double>(columns_))));
    to = from + 1;
  } else {
    // A bar covers at least one column: offsets 2.6 to 2.9 both round to 3, so column 3 is set.
    from = From(x0 - left_);
    to = std::max(From(x1 - left_), from + 1);
  }
  from = std::max(from, 0);
  to = std::min(to, columns_);
  std::uint64_t* bits = Row(lane, row);
  for (int column = from; column < to; ++column) bits[column / kWordBits] |= std::uint64_t{1} << (column % kWordBits);
}

std::size_t LaneNotes::Runs(std::size_t lane, int row, int stride, const std::function<void(int, int)>& run) {
  const std::uint64_t* bits = Row(lane, row);
  const auto set = [bits](int column) { return (bits[column / kWordBits] >> (column % kWordBits) & 1) != 0; };
  std::size_t count = 0;
  int from = -1, to = -1;  // the run being gathered
  for (int column = 0; column < columns_; ++column) {
    if (column % kWordBits == 0 && bits[column / kWordBits] == 0) {
      // The loop's own increment completes the step to the next word.
      column += kWordBits - 1;
      continue;
    }
    if (!set(column)) continue;
    // A strike a stride; a bar that goes on over gaps narrower than the stride.
    const bool joins = from >= 0 && (lanes_[lane].drums ? column < from + stride : column - to < stride);
    // With stride 4, strikes at 10, 12 and 14 give runs at 10 and 14, while a bar ending before
    // column 10 joins one at 13 but not at 14.
    if (joins) {
      if (!lanes_[lane].drums) to = column + 1;
      continue;
    }
    if (from >= 0 && run) run(from, to);
    from = column, to = column + 1;
    ++count;
  }
  if (from >= 0 && run) run(from, to);
  return count;
}

int LaneNotes::Stride() {
  if (stride_ > 0) return stride_;
  stride_ = 1;
  if (!gridded_) return stride_;
  // Doubles until the runs of all lanes fit most_shapes_ or the stride reaches the width, where
  // the count may still exceed it.
  for (; stride_ < columns_; stride_ *= 2) {
    std::size_t shapes = 0;
    for (std::size_t lane = 0; lane < lanes_.size(); ++lane)
      for (int row = 0; row < lanes_[lane].rows; ++row) shapes += Runs(lane, row, stride_, nullptr);
    if (shapes <= most_shapes_) break;
  }
  return stride_;
}

void LaneNotes::Shapes(std::size_t lane, const std::function<void(int row, double x0, double x1)>& draw) {
  const int stride = Stride();
  if (!gridded_) {
    for (const Held& note : held_[lane])
      if (note.row >= 0) draw(note.row, note.x0, note.x1);
    return;
  }
  const bool drums = lanes_[lane].drums;
  for (int row = 0; row < lanes_[lane].rows; ++row) {
    Runs(lane, row, stride, [&](int from, int to) {
      if (drums) {
        // A strike has no width: both edges are its column's centre.
        draw(row, left_ + from + 0.5, left_ + from + 0.5);
      } else {
        draw(row, left_ + from, left_ + to);
      }
    });
  }
}

}  // namespace korvane::preview
