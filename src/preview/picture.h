// A picture as a list of layers of plain shapes, which the SVG and the raster back ends both draw.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace korvane::preview {

struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

// Coordinates are in pixels from the top left corner, fractions allowed.
struct Box {
  double x = 0, y = 0, width = 0, height = 0;
  Colour colour;
  double opacity = 1;  // 0-1, over what lies beneath
};

// A line one or more pixels wide; the raster draws horizontal and vertical ones exactly.
struct Line {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  Colour colour;
  double width = 1;
};

// A drum strike: a square on its corner, `radius` from the centre to each corner.
struct Diamond {
  double x = 0, y = 0, radius = 1;
  Colour colour;
};

enum class Anchor { kStart, kMiddle, kEnd };

// Text in the built-in 6x8 cell font, `scale` times as large; (x, y) is the top of the cell at
// its anchor. `text` is UTF-8; what the font lacks shows as '?'.
struct Label {
  double x = 0, y = 0;
  std::string text;
  Colour colour;
  int scale = 1;
  Anchor anchor = Anchor::kStart;
};

using Shape = std::variant<Box, Line, Diamond, Label>;

// A group of shapes drawn in order: a track's lane, the bar lines, a ruler.
struct Layer {
  std::string role;  // what it is: "track", "bars", "beats" ...
  std::string name;  // a track's name; empty for the others
  std::vector<Shape> shapes;
};

struct Picture {
  int width = 0;
  int height = 0;
  Colour background;
  std::vector<Layer> layers;  // the first drawn first
};

// The code points of UTF-8 text; each byte that starts no valid sequence (a stray continuation,
// an overlong form, a surrogate, past U+10FFFF) becomes U+FFFD.
std::u32string CodePoints(const std::string& text);
// UTF-8 of code points.
std::string Utf8(const std::u32string& text);

}  // namespace korvane::preview
