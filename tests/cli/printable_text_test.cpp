// What the command line prints of a name or a tag: every byte that could drive a terminal escaped.
#include "cli/printable_text.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(Printable, EscapesControlsAndBytesThatAreNoCharacter) {
  struct Case {
    // A std::string, since a const char* would end at the NUL of the "nul" row, which passes its
    // length, 3 + 1 + 3 = 7. Literals are split after some \x escapes because a following hex
    // digit, like the d of "dim", would be read into the escape.
    std::string text;
    std::string shown;
    const char* why;
  } cases[] = {
      {"song.gym", "song.gym", "plain ASCII"},
      {"caf\xC3\xA9 \xE6\x9B\xB2 \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE6\x9B\xB2 \xF0\x9F\x8E\xB5", "UTF-8 of 2, 3, 4 bytes"},
      {"a\nb\rc\td", "a\\x0ab\\x0dc\\x09d", "C0 controls"},
      {"\x1b[31mred", "\\x1b[31mred", "an escape sequence"},
      {std::string("nul\0end", 7), "nul\\x00end", "NUL"},
      {"\x7F", "\\x7f", "DEL"},
      {"\xC2\x80 \xC2\x9B \xC2\x9F \xC2\xA0", "\\xc2\\x80 \\xc2\\x9b \\xc2\\x9f \xC2\xA0", "C1 controls; U+00A0 is none"},
      {"caf\xE9", "caf\\xe9", "Latin-1, not UTF-8"},
      {"\xC3", "\\xc3", "a sequence cut off by the end"},
      {"\xC3(", "\\xc3(", "a lead byte without its continuation"},
      {"\xC0\xAF", "\\xc0\\xaf", "an overlong '/'"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80", "a UTF-16 surrogate"},
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "past U+10FFFF"},
      {"\x80", "\\x80", "a lone continuation byte"},
      {"a\\x41", "a\\\\x41", "a backslash, so that no escape can be faked"},
      {"song\xE2\x80\xAE" "dim.gym", "song\\u{202E}dim.gym", "RIGHT-TO-LEFT OVERRIDE: would show \"song" "mid.gym\""},
      {"a\xE2\x80\xAA" "b\xE2\x81\xA6" "c\xE2\x81\xA9", "a\\u{202A}b\\u{2066}c\\u{2069}", "an embedding, an isolate"},
      {"\xE2\x80\x8F\xD8\x9C", "\\u{200F}\\u{061C}", "RIGHT-TO-LEFT MARK, ARABIC LETTER MARK"},
      {"one\xE2\x80\xA8two\xE2\x80\xA9", "one\\u{2028}two\\u{2029}", "line and paragraph separators"},
      {"\xEF\xBB\xBF" "a\xE2\x80\x8B" "b\xE2\x81\xA0", "\\u{FEFF}a\\u{200B}b\\u{2060}", "zero-width: BOM, space, joiner"},
      {"\xE2\x80\x8C\xE2\x80\x8D \xE2\x80\x90", "\xE2\x80\x8C\xE2\x80\x8D \xE2\x80\x90", "ZWNJ and ZWJ, which scripts need; a hyphen"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.text), c.shown) << c.why;
}

// Each byte stands alone here, so those from 0x80 up are never part of a character and must be
// escaped.
TEST(Printable, NoByteValueLeftRawUnlessItIsPrintableAscii) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string shown = Printable(std::string(1, static_cast<char>(byte)));
    const bool printable_ascii = byte >= 0x20 && byte < 0x7F;
    // The backslash fits neither branch: it is printable but comes out doubled, two characters
    // long, as the table above checks.
    if (printable_ascii && byte != '\\') {
      EXPECT_EQ(shown, std::string(1, static_cast<char>(byte))) << byte;
    } else if (byte != '\\') {
      // Only the length is checked: 0x1B gives \x1b, four characters.
      EXPECT_EQ(shown.size(), 4u) << byte << ": shown as \\xNN";
    }
  }
}

}  // namespace
}  // namespace korvane
