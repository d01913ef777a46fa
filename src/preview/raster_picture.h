// A Picture drawn into an RGB raster: boxes, lines, diamonds and labels in the built-in font.
#pragma once

#include <cstdint>
#include <vector>

#include "preview/picture.h"

namespace korvane::preview {

// 8-bit RGB pixels, row by row from the top, three bytes a pixel.
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  Colour At(int x, int y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
  }
};

// The picture at its own size. A box covers the pixels whose centres it holds, and at least one
// column and one row; what falls outside the picture is cut off.
Raster DrawRaster(const Picture& picture);

}  // namespace korvane::preview
