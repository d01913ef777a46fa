/*
 * Turns the bytes of a MIDI file into a preview, either as pixels for a screen or as the bytes of
 * an SVG or PNG file. Both routes start in PictureOf, so they draw the same piano roll and report
 * an unreadable file alike; only the screen's picture can be scaled before it is drawn. To save a
 * preview, a caller opens the file with OpenPreview, then passes it with the same path to
 * WritePreview, which works out the format from the name again.
 */
#include "preview/preview.h"

#include <algorithm>
#include <filesystem>
#include <type_traits>
#include <variant>

#include "io/output_file.h"
#include "midi/midi_song.h"
#include "preview/piano_roll.h"
#include "preview/png_file.h"
#include "preview/svg_picture.h"

namespace korvane {

namespace {

// Errors carry the whole `midi_name`, the drawing only its last component: "a.mid" for
// "songs/a.mid".
Result<preview::Picture> PictureOf(std::span<const std::uint8_t> midi, const std::string& midi_name) {
  auto song = midi::ReadMidiSong(midi, midi_name);
  if (!song) return song.error();
  return preview::PianoRoll(midi, *song, std::filesystem::path(midi_name).filename().string());
}

// Every length `scale` times as long: drawn again rather than enlarged, the text in the cell
// font's larger sizes.
preview::Picture Scaled(preview::Picture picture, int scale) {
  picture.width *= scale;
  picture.height *= scale;
  for (preview::Layer& layer : picture.layers) {
    for (preview::Shape& shape : layer.shapes) {
      std::visit(
          [scale](auto& drawn) {
            using Drawn = std::decay_t<decltype(drawn)>;
            if constexpr (std::is_same_v<Drawn, preview::Box>) {
              drawn.x *= scale, drawn.y *= scale, drawn.width *= scale, drawn.height *= scale;
            } else if constexpr (std::is_same_v<Drawn, preview::Line>) {
              drawn.x1 *= scale, drawn.y1 *= scale, drawn.x2 *= scale, drawn.y2 *= scale, drawn.width *= scale;
            } else if constexpr (std::is_same_v<Drawn, preview::Diamond>) {
              drawn.x *= scale, drawn.y *= scale, drawn.radius *= scale;
            } else {
              // The last branch is for Label, whose cell size multiplies: scale 2 drawn 3 times as
              // large becomes 6, a cell of 36x48 pixels.
              drawn.x *= scale, drawn.y *= scale, drawn.scale *= scale;
            }
          },
          shape);
    }
  }
  return picture;
}

}  // namespace

std::optional<PreviewFormat> PreviewFormatOf(const std::string& path) {
  // A name that is nothing but ".svg" has no extension to std::filesystem, so it gets no format.
  std::string extension = std::filesystem::path(path).extension().string();
  // Only A-Z are folded, by arithmetic, so the locale has no say in which names match.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  if (extension == ".svg") return PreviewFormat::kSvg;
  if (extension == ".png") return PreviewFormat::kPng;
  return std::nullopt;
}

Result<preview::Raster> PreviewRaster(std::span<const std::uint8_t> midi, const std::string& midi_name, int scale) {
  auto picture = PictureOf(midi, midi_name);
  if (!picture) return picture.error();
  // Zero and negative scales also draw the picture at its own size.
  if (scale <= 1) return preview::DrawRaster(*picture);
  return preview::DrawRaster(Scaled(std::move(*picture), scale));
}

Result<std::vector<std::uint8_t>> PreviewFile(std::span<const std::uint8_t> midi, const std::string& midi_name,
                                              PreviewFormat format) {
  auto picture = PictureOf(midi, midi_name);
  if (!picture) return picture.error();
  if (format == PreviewFormat::kPng) return preview::PngFile(preview::DrawRaster(*picture));
  const std::string svg = preview::SvgDocument(*picture);
  return std::vector<std::uint8_t>(svg.begin(), svg.end());
}

Result<OutputFile> OpenPreview(const std::string& path, bool replace) {
  // Checked before the file is opened, so a wrong name touches nothing on disk.
  if (!PreviewFormatOf(path)) return Error{path, "a preview is a .svg or a .png file: its name says which"};
  return OutputFile::Open(path, {.replace = replace, .file_only = "a preview"});
}

Result<void> WritePreview(OutputFile& file, const std::string& path, std::span<const std::uint8_t> midi,
                          const std::string& midi_name) {
  const auto format = PreviewFormatOf(path);
  if (!format) return Error{path, "a preview is a .svg or a .png file: its name says which"};
  // The preview is complete in memory before the first write, so a MIDI file that cannot be read
  // puts nothing into `file`.
  auto bytes = PreviewFile(midi, midi_name, *format);
  if (!bytes) return bytes.error();
  return file.Write(*bytes);
}

}  // namespace korvane
