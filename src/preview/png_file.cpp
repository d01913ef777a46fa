#include "preview/png_file.h"

#include <zlib.h>

#include <cassert>
#include <new>
#include <string_view>

namespace korvane::preview {

namespace {

constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kBitDepth = 8;
constexpr std::uint8_t kTruecolour = 2;  // colour type: RGB, no palette, no alpha
// Each row says how it is filtered: "Up" stores the difference from the row above, which
// the long horizontal runs of a piano roll turn mostly into zeros.
constexpr std::uint8_t kFilterUp = 2;

void AppendBig(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Length, type, data, then the CRC-32 of type and data.
void AppendChunk(std::vector<std::uint8_t>& file, std::string_view type, const std::vector<std::uint8_t>& data) {
  AppendBig(file, static_cast<std::uint32_t>(data.size()));
  const std::size_t typed = file.size();
  file.insert(file.end(), type.begin(), type.end());
  file.insert(file.end(), data.begin(), data.end());
  const uLong crc = crc32_z(crc32(0, Z_NULL, 0), file.data() + typed, file.size() - typed);
  AppendBig(file, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::vector<std::uint8_t> PngFile(const Raster& raster) {
  assert(raster.width > 0 && raster.height > 0);
  assert(raster.rgb.size() == static_cast<std::size_t>(raster.width) * raster.height * 3);
  const std::size_t row = static_cast<std::size_t>(raster.width) * 3;
  std::vector<std::uint8_t> filtered;
  filtered.reserve((row + 1) * raster.height);
  for (int y = 0; y < raster.height; ++y) {
    const std::uint8_t* here = raster.rgb.data() + row * y;
    filtered.push_back(kFilterUp);
    for (std::size_t x = 0; x < row; ++x)
      filtered.push_back(static_cast<std::uint8_t>(here[x] - (y > 0 ? here[x - row] : 0)));
  }
  uLongf packed_size = compressBound(filtered.size());
  std::vector<std::uint8_t> packed(packed_size);
  // With room for the bound, only a lack of memory fails.
  if (compress2(packed.data(), &packed_size, filtered.data(), filtered.size(), Z_DEFAULT_COMPRESSION) != Z_OK)
    throw std::bad_alloc();
  packed.resize(packed_size);

  std::vector<std::uint8_t> header;
  AppendBig(header, static_cast<std::uint32_t>(raster.width));
  AppendBig(header, static_cast<std::uint32_t>(raster.height));
  header.insert(header.end(), {kBitDepth, kTruecolour, 0, 0, 0});  // deflate, adaptive filters, no interlace

  std::vector<std::uint8_t> file(std::begin(kSignature), std::end(kSignature));
  AppendChunk(file, "IHDR", header);
  AppendChunk(file, "IDAT", packed);
  AppendChunk(file, "IEND", {});
  return file;
}

}  // namespace korvane::preview
