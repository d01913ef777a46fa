// The built-in bitmap font the raster draws labels in: printable ASCII in 5x7 glyphs on a 6x8 cell.
#pragma once

#include <array>
#include <cstdint>

namespace korvane::preview {

inline constexpr int kCellWidth = 6;   // pixels a character advances
inline constexpr int kCellHeight = 8;  // rows of its cell; the baseline is row 7, descenders below it

// The glyph of `character` as five columns, left to right, bit 0 the top row; a character
// outside ' '-'~' gets the glyph of '?'.
std::array<std::uint8_t, 5> Glyph(char32_t character);

}  // namespace korvane::preview
