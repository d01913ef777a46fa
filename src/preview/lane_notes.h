// The notes of a piano roll's lanes, held within a fixed budget however long the song: each note
// as it is while they are few, past that a grid of the plot's pixel columns for each row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace korvane::preview {

// Notes past this many are no longer drawn one by one: at 90 bytes or so a shape, the SVG stays
// under 32 MiB and the picture's shapes under 20 MB.
inline constexpr std::size_t kMostNoteShapes = 200'000;

struct LaneRows {
  int rows = 1;        // 1-128
  bool drums = false;  // strikes at a point, not bars
};

class LaneNotes {
 public:
  // `left`, `columns`: the plot's left edge and its width, in pixels.
  LaneNotes(std::vector<LaneRows> lanes, double left, int columns, std::size_t most_shapes = kMostNoteShapes);

  // A note of `lane` on `row` from x0 to x1 (pixels, x0 <= x1), `order` its place among the
  // lane's notes as they start, from 0; a drum's strike is at x0.
  void Add(std::size_t lane, std::size_t order, int row, double x0, double x1);

  // What to draw of a lane, at most `most_shapes` for all lanes together, each lane's in the
  // order its notes start while they are held one by one. Past the budget, a row's notes that
  // touch or lie closer than a pixel are one bar (and the strikes in one pixel column one), and
  // where that is still too many, gaps of 2, 4, 8 ... pixels close as well.
  // `draw(row, x0, x1)` as for Add; call once all notes are added.
  void Shapes(std::size_t lane, const std::function<void(int row, double x0, double x1)>& draw);

 private:
  struct Held {
    double x0 = 0, x1 = 0;
    int row = -1;  // -1: a note that has not ended yet
  };
  void ToGrid();
  void Mark(std::size_t lane, int row, double x0, double x1);
  std::uint64_t* Row(std::size_t lane, int row);
  // The bars or strikes of one grid row at `stride`, as columns [from, to); how many.
  std::size_t Runs(std::size_t lane, int row, int stride, const std::function<void(int from, int to)>& run);
  int Stride();

  std::vector<LaneRows> lanes_;
  double left_;
  int columns_;
  std::size_t most_shapes_;
  std::size_t held_count_ = 0;
  std::vector<std::vector<Held>> held_;  // a lane's notes, while they are held one by one
  bool gridded_ = false;
  std::size_t words_ = 0;                // 64-bit words a grid row
  std::vector<std::size_t> first_row_;   // a lane's first row in grid_
  std::vector<std::uint64_t> grid_;      // a bit a pixel column, row after row
  int stride_ = 0;                       // chosen at the first Shapes: 0 until then
};

}  // namespace korvane::preview
