/*
 * Paints a Picture's shapes into an RGB raster in list order, so a later shape covers or tints an
 * earlier one. The Draw functions turn fractional coordinates into whole pixel rectangles and hand
 * them to Canvas::Fill, the one place that writes pixels and cuts to the raster's edges. They can
 * therefore pass rectangles that lie partly or wholly outside. There is no antialiasing: a pixel
 * is in a shape or not.
 */
#include "preview/raster_picture.h"

#include <algorithm>
#include <cmath>

#include "preview/cell_font.h"

namespace korvane::preview {

namespace {

// Holds a reference, so the raster must outlive it, and `rgb` must have its full size before the
// first Fill.
class Canvas {
 public:
  explicit Canvas(Raster& raster) : raster_(raster) {}

  // Pixels [x0, x1) x [y0, y1), cut to the raster.
  void Fill(long x0, long y0, long x1, long y1, const Colour& colour, double opacity = 1) {
    // Cutting comes first so that the loops need no bounds checks; a rectangle wholly outside ends
    // up empty and returns.
    x0 = std::max(x0, 0L);
    y0 = std::max(y0, 0L);
    x1 = std::min(x1, static_cast<long>(raster_.width));
    y1 = std::min(y1, static_cast<long>(raster_.height));
    if (x0 >= x1 || y0 >= y1) return;
    const auto blend = [opacity](std::uint8_t under, std::uint8_t over) {
      // The difference is an int and may be negative: 100 over 200 at opacity 0.25 gives 200 - 25
      // = 175.
      return static_cast<std::uint8_t>(std::lround(under + (over - under) * opacity));
    };
    for (long y = y0; y < y1; ++y) {
      std::uint8_t* pixel = &raster_.rgb[(static_cast<std::size_t>(y) * raster_.width + x0) * 3];
      for (long x = x0; x < x1; ++x, pixel += 3) {
        if (opacity >= 1) {
          pixel[0] = colour.red, pixel[1] = colour.green, pixel[2] = colour.blue;
        } else {
          pixel[0] = blend(pixel[0], colour.red);
          pixel[1] = blend(pixel[1], colour.green);
          pixel[2] = blend(pixel[2], colour.blue);
        }
      }
    }
  }

 private:
  Raster& raster_;
};

// The first pixel whose centre lies at or after `edge`.
long From(double edge) { return static_cast<long>(std::ceil(std::clamp(edge, -1e9, 1e9) - 0.5)); }

void DrawBox(Canvas& canvas, const Box& box) {
  // A box from 10.4 to 12.6 fills columns 10, 11 and 12. Boxes that share an edge round it alike,
  // so they neither overlap nor leave a gap, unless one is so thin that it is widened to a pixel.
  const long x0 = From(box.x), y0 = From(box.y);
  const long x1 = std::max(From(box.x + box.width), x0 + 1), y1 = std::max(From(box.y + box.height), y0 + 1);
  canvas.Fill(x0, y0, x1, y1, box.colour, box.opacity);
}

void DrawLine(Canvas& canvas, const Line& line) {
  const long thick = std::max(1L, std::lround(line.width));
  // A line of no length also comes here, which keeps `steps` below from being 0 in the division.
  if (line.x1 == line.x2 || line.y1 == line.y2) {
    // Centred on the line: a 1-pixel line at x = 10.5 or 10 fills column 10.
    const long x0 = static_cast<long>(std::floor(std::min(line.x1, line.x2) - (thick - 1) / 2.0));
    const long y0 = static_cast<long>(std::floor(std::min(line.y1, line.y2) - (thick - 1) / 2.0));
    const bool upright = line.x1 == line.x2;
    // Across the line the end follows from the thickness; along it, from the line's own far end.
    const long x1 = upright ? x0 + thick : From(std::max(line.x1, line.x2));
    const long y1 = upright ? From(std::max(line.y1, line.y2)) : y0 + thick;
    canvas.Fill(x0, y0, std::max(x1, x0 + 1), std::max(y1, y0 + 1), line.colour);
    return;
  }
  // One step a pixel along the longer axis leaves no gaps. The cap on steps bounds the work for
  // huge coordinates.
  const double steps = std::ceil(std::max(std::abs(line.x2 - line.x1), std::abs(line.y2 - line.y1)));
  for (double step = 0; step <= std::min(steps, 1e5); ++step) {
    const double x = line.x1 + (line.x2 - line.x1) * step / steps, y = line.y1 + (line.y2 - line.y1) * step / steps;
    const long px = static_cast<long>(std::floor(x)), py = static_cast<long>(std::floor(y));
    canvas.Fill(px, py, px + thick, py + thick, line.colour);
  }
}

void DrawDiamond(Canvas& canvas, const Diamond& diamond) {
  const double radius = std::min(diamond.radius, 1e4);
  const long top = From(diamond.y - radius), bottom = From(diamond.y + radius);
  for (long y = top; y <= bottom; ++y) {
    // Half the width at the row's centre. A tip can have none and still gets a pixel: centre
    // (10.5, 10.5) with radius 3 gives row 7 a half of 0, which fills column 10.
    const double half = radius - std::abs(y + 0.5 - diamond.y);
    if (half < 0) continue;
    const long x0 = From(diamond.x - half), x1 = std::max(From(diamond.x + half), x0 + 1);
    canvas.Fill(x0, y, x1, y + 1, diamond.colour);
  }
}

void DrawLabel(Canvas& canvas, const Label& label) {
  const std::u32string text = CodePoints(label.text);
  const long scale = std::clamp(label.scale, 1, 16);
  // Counts code points, not bytes, so an accented letter stored as one code point takes one cell.
  const long width = static_cast<long>(text.size()) * kCellWidth * scale;
  long x = std::lround(label.x);
  if (label.anchor == Anchor::kMiddle) x -= width / 2;
  if (label.anchor == Anchor::kEnd) x -= width;
  const long y = std::lround(label.y);
  for (const char32_t character : text) {
    const auto glyph = Glyph(character);
    for (long column = 0; column < 5; ++column) {
      for (long row = 0; row < kCellHeight; ++row) {
        // A glyph is a byte a column, its lowest bit the top row; a set bit becomes a square of
        // `scale` pixels.
        if ((glyph[column] >> row & 1) == 0) continue;
        const long px = x + column * scale, py = y + row * scale;
        canvas.Fill(px, py, px + scale, py + scale, label.colour);
      }
    }
    x += kCellWidth * scale;
  }
}

}  // namespace

Raster DrawRaster(const Picture& picture) {
  Raster raster;
  // At least one pixel each way, which PngFile requires.
  raster.width = std::max(picture.width, 1);
  raster.height = std::max(picture.height, 1);
  raster.rgb.resize(static_cast<std::size_t>(raster.width) * raster.height * 3);
  Canvas canvas(raster);
  canvas.Fill(0, 0, raster.width, raster.height, picture.background);
  for (const Layer& layer : picture.layers) {
    for (const Shape& shape : layer.shapes) {
      if (const auto* box = std::get_if<Box>(&shape)) DrawBox(canvas, *box);
      if (const auto* line = std::get_if<Line>(&shape)) DrawLine(canvas, *line);
      if (const auto* diamond = std::get_if<Diamond>(&shape)) DrawDiamond(canvas, *diamond);
      if (const auto* label = std::get_if<Label>(&shape)) DrawLabel(canvas, *label);
    }
  }
  return raster;
}

}  // namespace korvane::preview
