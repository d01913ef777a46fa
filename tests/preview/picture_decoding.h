// Readers of the preview's two formats written for the tests alone: a strict XML parser for the
// SVG and a PNG decoder (zlib inflate, CRC checks, the five row filters).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace korvane::testing {

struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;  // values with their references resolved
  std::vector<XmlElement> children;
  std::string text;  // the character data directly inside, references resolved

  // Every element below this one (at any depth) called `name` with `attribute`="value" if given.
  std::vector<const XmlElement*> Find(const std::string& name, const std::string& attribute = {},
                                      const std::string& value = {}) const;
};

struct XmlReading {
  XmlElement root;
  std::string fault;  // empty when the document is well-formed
};

// Reads a document with an optional XML declaration and one root element. Faults: bytes that are
// not UTF-8, characters XML 1.0 forbids, unbalanced or misnamed tags, attributes unquoted or
// twice, a raw '<' in a value or '&' outside a reference, unknown entities, content after the root.
XmlReading ReadXml(const std::string& document);

struct PngImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // three bytes a pixel, row by row
  std::string fault;              // empty when the file decoded

  std::uint32_t Pixel(int x, int y) const;  // 0xRRGGBB
};

// Decodes an 8-bit RGB, non-interlaced PNG: the signature, every chunk's CRC, IHDR first, the
// IDAT data inflated and unfiltered, IEND last.
PngImage DecodePng(std::span<const std::uint8_t> file);

}  // namespace korvane::testing
