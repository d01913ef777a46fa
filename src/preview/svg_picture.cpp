/*
 * Writes a Picture as SVG text, appended front to back to one string: the header, the background,
 * then a group for each layer with its shapes in order. SVG paints in document order, so the
 * layers stack as they do in the raster. Layer roles, layer names and label texts go through
 * XmlEscaped, since a track's name may hold markup characters or broken UTF-8. Coordinates keep
 * the picture's pixels as their unit.
 */
#include "preview/svg_picture.h"

#include <cmath>
#include <cstdio>

namespace korvane::preview {

namespace {

// The raster font's baseline, 7 pixels down its 8-pixel cell.
constexpr double kBaseline = 7;
// A monospaced face advances 0.6 em a character: 10 px for a 6-pixel cell.
constexpr double kFontSizePerScale = 10;

// A coordinate with at most two decimals, no trailing zeros ("12.5", "3").
std::string Number(double value) {
  char text[32];
  // The two decimals give the trimming below a point to stop at: 100.00 becomes "100." and then
  // "100", not "1". A tiny negative such as -0.001 ends as "-0", hence the last test.
  std::snprintf(text, sizeof text, "%.2f", std::round(value * 100) / 100);
  std::string number = text;
  while (number.back() == '0') number.pop_back();
  if (number.back() == '.') number.pop_back();
  return number == "-0" ? "0" : number;
}

std::string Hex(const Colour& colour) {
  // Exactly '#', six digits and the closing null.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
  return text;
}

// Whether XML 1.0 takes the character at all, and it is not a control character.
bool Printable(char32_t point) {
  // Tab and line breaks are refused too, though XML allows them, so a label stays on one line.
  if (point < 0x20 || (point >= 0x7F && point <= 0x9F)) return false;
  if (point >= 0xFDD0 && point <= 0xFDEF) return false;  // noncharacters
  // Clearing the lowest bit tests for the last two code points of every plane at once: 0xFFFE,
  // 0xFFFF, 0x1FFFE and so on.
  return (point & 0xFFFE) != 0xFFFE;
}

void AppendShape(std::string& svg, const Shape& shape) {
  if (const auto* box = std::get_if<Box>(&shape)) {
    svg += "<rect x=\"" + Number(box->x) + "\" y=\"" + Number(box->y) + "\" width=\"" + Number(box->width) +
           "\" height=\"" + Number(box->height) + "\" fill=\"" + Hex(box->colour) + "\"";
    // Left out at 1, which is SVG's default, as is a stroke width of 1 below.
    if (box->opacity < 1) svg += " fill-opacity=\"" + Number(box->opacity) + "\"";
    svg += "/>\n";
  } else if (const auto* line = std::get_if<Line>(&shape)) {
    svg += "<line x1=\"" + Number(line->x1) + "\" y1=\"" + Number(line->y1) + "\" x2=\"" + Number(line->x2) +
           "\" y2=\"" + Number(line->y2) + "\" stroke=\"" + Hex(line->colour) + "\"";
    if (line->width != 1) svg += " stroke-width=\"" + Number(line->width) + "\"";
    svg += "/>\n";
  } else if (const auto* diamond = std::get_if<Diamond>(&shape)) {
    const double x = diamond->x, y = diamond->y, r = diamond->radius;
    // Top, right, bottom, left, then closed: centre (10, 20) with radius 4 gives "M10 16L14 20L10
    // 24L6 20Z".
    svg += "<path d=\"M" + Number(x) + " " + Number(y - r) + "L" + Number(x + r) + " " + Number(y) + "L" + Number(x) +
           " " + Number(y + r) + "L" + Number(x - r) + " " + Number(y) + "Z\" fill=\"" + Hex(diamond->colour) +
           "\"/>\n";
  } else if (const auto* label = std::get_if<Label>(&shape)) {
    const char* anchor = label->anchor == Anchor::kStart ? "start" : label->anchor == Anchor::kMiddle ? "middle" : "end";
    // SVG sets text on its baseline while a Label gives the top of its cell: y = 100 at scale 2 is
    // written as 114, with font size 20.
    svg += "<text x=\"" + Number(label->x) + "\" y=\"" + Number(label->y + kBaseline * label->scale) +
           "\" font-size=\"" + Number(kFontSizePerScale * label->scale) + "\" fill=\"" + Hex(label->colour) +
           "\" text-anchor=\"" + anchor + "\">" + XmlEscaped(label->text) + "</text>\n";
  }
}

}  // namespace

std::string XmlEscaped(const std::string& text) {
  // Decoding first turns bad bytes into U+FFFD, so the result is valid UTF-8 whatever came in.
  const std::u32string points = CodePoints(text);
  std::string escaped;
  for (const char32_t point : points) {
    switch (point) {
      // `continue` goes on with the loop over the characters, past the append below, so an escaped
      // character is not added twice.
      case '&': escaped += "&amp;"; continue;
      case '<': escaped += "&lt;"; continue;
      case '>': escaped += "&gt;"; continue;
      case '"': escaped += "&quot;"; continue;
      case '\'': escaped += "&apos;"; continue;
      default: break;
    }
    escaped += Utf8({Printable(point) ? point : char32_t{0xFFFD}});
  }
  return escaped;
}

std::string SvgDocument(const Picture& picture) {
  const std::string width = std::to_string(picture.width), height = std::to_string(picture.height);
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
                    "\" viewBox=\"0 0 " + width + " " + height + "\" font-family=\"DejaVu Sans Mono, monospace\">\n";
  // Comes before the layers so that it lies beneath them.
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"" + Hex(picture.background) + "\"/>\n";
  for (const Layer& layer : picture.layers) {
    svg += "<g class=\"" + XmlEscaped(layer.role) + "\"";
    if (!layer.name.empty()) svg += " data-name=\"" + XmlEscaped(layer.name) + "\"";
    svg += ">\n";
    for (const Shape& shape : layer.shapes) AppendShape(svg, shape);
    svg += "</g>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace korvane::preview
