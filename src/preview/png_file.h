// An RGB raster as the bytes of a PNG file: 8-bit truecolour, no interlace, deflated by zlib.
#pragma once

#include <cstdint>
#include <vector>

#include "preview/raster_picture.h"

namespace korvane::preview {

// The signature, IHDR, one IDAT and IEND, each chunk with its CRC. `raster` must hold
// width x height x 3 bytes, width and height at least 1.
std::vector<std::uint8_t> PngFile(const Raster& raster);

}  // namespace korvane::preview
