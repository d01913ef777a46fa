// A picture of a converted MIDI file, as SVG or PNG: what `korvane-cli --preview` and the window show.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "io/output_file.h"
#include "preview/raster_picture.h"

namespace korvane {

enum class PreviewFormat { kSvg, kPng };

// The format a preview's file name asks for by its extension, in any letter case (.svg, .png);
// none for any other name.
std::optional<PreviewFormat> PreviewFormatOf(const std::string& path);

// The piano roll (preview/piano_roll.h) of the MIDI file `midi` drawn as pixels; `midi_name`
// names it in errors and titles a file whose conductor track has no name. Fails, naming
// `midi_name`, when `midi` is no readable MIDI file. With `scale` 2 or 3, every length is that
// many pixels, for a screen of that many device pixels a pixel.
Result<preview::Raster> PreviewRaster(std::span<const std::uint8_t> midi, const std::string& midi_name,
                                      int scale = 1);

// The same picture as the bytes of an SVG document or a PNG file.
Result<std::vector<std::uint8_t>> PreviewFile(std::span<const std::uint8_t> midi, const std::string& midi_name,
                                              PreviewFormat format);

// The file a preview goes to, opened before any work as an OutputFile (see there: written
// atomically, and without `replace` never over an existing file). Fails, naming `path`, for a
// name that is neither .svg nor .png, for a FIFO, a terminal, a device or a socket (a picture is
// a file of its own, not a stream for a reader that may never come), and for whatever keeps
// the file from being written.
Result<OutputFile> OpenPreview(const std::string& path, bool replace);

// Writes the preview of `midi` into `file`, in the format `path` (the name it was opened with)
// asks for, leaving it for the caller to commit. Errors name `midi_name` when the MIDI file
// cannot be read, else `path`.
Result<void> WritePreview(OutputFile& file, const std::string& path, std::span<const std::uint8_t> midi,
                          const std::string& midi_name);

}  // namespace korvane
