/*
 * Turns UTF-8 bytes into code points and back, so that text can be measured and drawn a character
 * at a time. Decoding does not fail: a bad byte costs one U+FFFD and reading goes on at the next
 * byte. Utf8 does no checking of its own, but what CodePoints returns encodes to well-formed
 * UTF-8.
 */
#include "preview/picture.h"

namespace korvane::preview {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::u32string CodePoints(const std::string& text) {
  std::u32string points;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // Length 0 marks a byte that cannot lead: 0x80-0xBF only continue, 0xC0 and 0xC1 could only
    // start overlong pairs, and 0xF5 up would pass U+10FFFF.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5                  ? 4
                                                                              : 0;
    char32_t point = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    // Tested before the loop, so a sequence cut off by the end of the text is not read past it.
    bool valid = length > 0 && at + length <= text.size();
    for (std::size_t i = 1; valid && i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      valid = (next & 0xC0) == 0x80;
      point = point << 6 | (next & 0x3F);
    }
    // The shortest form only, and no surrogate halves.
    const char32_t least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0;
    valid = valid && point >= least && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
    points.push_back(valid ? point : kReplacement);
    // One byte after a failure, so the rest gets its own chance: E2 82 41 gives U+FFFD, U+FFFD,
    // 'A'.
    at += valid ? length : 1;
  }
  return points;
}

std::string Utf8(const std::u32string& text) {
  std::string bytes;
  for (const char32_t point : text) {
    if (point < 0x80) {
      bytes += static_cast<char>(point);
    } else if (point < 0x800) {
      bytes += static_cast<char>(0xC0 | point >> 6);
      bytes += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      bytes += static_cast<char>(0xE0 | point >> 12);
      bytes += static_cast<char>(0x80 | (point >> 6 & 0x3F));
      bytes += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | point >> 18);
      bytes += static_cast<char>(0x80 | (point >> 12 & 0x3F));
      bytes += static_cast<char>(0x80 | (point >> 6 & 0x3F));
      bytes += static_cast<char>(0x80 | (point & 0x3F));
    }
  }
  return bytes;
}

}  // namespace korvane::preview
