// The piano roll's notes within their budget: held one by one while few, then merged per pixel.
#include "preview/lane_notes.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace korvane::preview {
namespace {

using Shape = std::tuple<int, double, double>;  // row, x0, x1

std::vector<Shape> ShapesOf(LaneNotes& notes, std::size_t lane) {
  std::vector<Shape> shapes;
  notes.Shapes(lane, [&shapes](int row, double x0, double x1) { shapes.emplace_back(row, x0, x1); });
  return shapes;
}

TEST(LaneNotes, FewNotesAreDrawnAsTheyAreInTheOrderTheyStart) {
  LaneNotes notes({{12, false}, {2, true}}, 200, 1380, 4);
  // Added as they end: the long first note ends after the second.
  notes.Add(0, 1, 3, 210.25, 210.5);
  notes.Add(0, 0, 5, 200.1, 400.7);
  notes.Add(1, 0, 1, 300.3, 300.6);
  EXPECT_EQ(ShapesOf(notes, 0), (std::vector<Shape>{{5, 200.1, 400.7}, {3, 210.25, 210.5}}));
  EXPECT_EQ(ShapesOf(notes, 1), (std::vector<Shape>{{1, 300.3, 300.6}}));
}

// Past the budget each note covers the pixel columns whose centres it holds (at least the first
// centre after its start), as the raster fills a box, and a row's columns in a row are one bar;
// a strike marks the column it falls in. Each case's first note comes twice, to pass a budget
// of as many shapes as it expects.
TEST(LaneNotes, PastTheBudgetNotesCloserThanAPixelMerge) {
  struct Case {
    const char* what;
    bool drums;
    std::vector<std::pair<double, double>> notes;  // on row 0, from the plot's left edge
    std::vector<Shape> shapes;                     // likewise
  } cases[] = {
      {"two notes in one pixel are one", false, {{0.1, 0.3}, {0.4, 0.5}, {10, 10}}, {{0, 0, 1}, {0, 10, 11}}},
      // 5.5 and 6.5 lie within 5.0-7.3; 7.5 does not.
      {"a note over pixel centres", false, {{5.0, 7.3}, {20, 20}, {30, 30}}, {{0, 5, 7}, {0, 20, 21}, {0, 30, 31}}},
      {"touching notes join", false, {{3, 4}, {4, 5}, {5, 6.2}}, {{0, 3, 6}}},
      {"a pixel apart they do not", false, {{3, 4}, {5, 6}, {7, 8}}, {{0, 3, 4}, {0, 5, 6}, {0, 7, 8}}},
      {"past the plot's edges cut", false, {{-10, 2}, {1370, 1500}, {600, 601}}, {{0, 0, 2}, {0, 600, 601}, {0, 1370, 1380}}},
      {"strikes in one column", true, {{0.2, 0.2}, {0.7, 0.7}, {3.1, 3.1}}, {{0, 0.5, 0.5}, {0, 3.5, 3.5}}},
  };
  for (const Case& test : cases) {
    LaneNotes notes({{4, test.drums}}, 0, 1380, test.shapes.size());
    std::vector<std::pair<double, double>> added = test.notes;
    added.push_back(test.notes.front());
    for (std::size_t i = 0; i < added.size(); ++i) notes.Add(0, i, 0, added[i].first, added[i].second);
    EXPECT_EQ(ShapesOf(notes, 0), test.shapes) << test.what;
  }
}

// Bars a pixel apart, four on each of two lanes' rows, against budgets of all of them and fewer:
// the gaps close by doubling widths until what is left fits.
TEST(LaneNotes, WhereMergedNotesAreStillTooManyWiderGapsClose) {
  struct Case {
    std::size_t budget;
    std::vector<Shape> lane0;
  } cases[] = {
      {8, {{0, 0, 1}, {0, 2, 3}, {0, 4, 5}, {0, 6, 7}}},
      {4, {{0, 0, 7}}},  // at a gap of 2 pixels, each row is one bar
      {2, {{0, 0, 7}}},
  };
  for (const Case& test : cases) {
    LaneNotes notes({{1, false}, {1, false}}, 0, 1380, test.budget);
    for (std::size_t lane = 0; lane < 2; ++lane)
      for (std::size_t i = 0; i < 4; ++i) notes.Add(lane, i, 0, 2.0 * i, 2.0 * i + 1);
    EXPECT_EQ(ShapesOf(notes, 0), test.lane0) << "budget " << test.budget;
    EXPECT_EQ(ShapesOf(notes, 1).size(), test.lane0.size()) << "budget " << test.budget;
  }
  // Strikes every other column: at a stride of 4 one a stride is left, 4 in all.
  LaneNotes strikes({{1, true}}, 0, 1380, 4);
  for (std::size_t i = 0; i < 8; ++i) strikes.Add(0, i, 0, 2.0 * i, 2.0 * i);
  EXPECT_EQ(ShapesOf(strikes, 0), (std::vector<Shape>{{0, 0.5, 0.5}, {0, 4.5, 4.5}, {0, 8.5, 8.5}, {0, 12.5, 12.5}}));
}

}  // namespace
}  // namespace korvane::preview
