#include "cli/printable_text.h"

#include <cstdint>

namespace korvane {

namespace {

constexpr char32_t kDelete = 0x7F;
constexpr char32_t kLastC1Control = 0x9F;

// Characters that print nothing yet change what a terminal shows around them: the bidirectional
// controls reorder a line (a name could show its extension reversed), the separators break it,
// and the zero-width ones hide inside a name. ZWNJ and ZWJ are left alone: scripts and emoji
// need them, and they move nothing.
constexpr struct {
  char32_t first;
  char32_t last;
} kInvisibleRanges[] = {
    {0x061C, 0x061C},  // ARABIC LETTER MARK
    {0x200B, 0x200B},  // ZERO WIDTH SPACE
    {0x200E, 0x200F},  // LEFT-TO-RIGHT MARK, RIGHT-TO-LEFT MARK
    {0x2028, 0x2029},  // LINE SEPARATOR, PARAGRAPH SEPARATOR
    {0x202A, 0x202E},  // the embeddings and overrides, LRE to RLO
    {0x2060, 0x2060},  // WORD JOINER
    {0x2066, 0x2069},  // the isolates, LRI to PDI
    {0xFEFF, 0xFEFF},  // ZERO WIDTH NO-BREAK SPACE, the byte-order mark
};

bool Invisible(char32_t character) {
  for (const auto& range : kInvisibleRanges) {
    if (character >= range.first && character <= range.last) return true;
  }
  return false;
}

// The length of the valid UTF-8 character at the start of `text`, and the character; 0 if the
// first byte begins none (overlong forms, surrogates and values past U+10FFFF included).
std::size_t DecodeCharacter(std::string_view text, char32_t& character) {
  const auto byte = [&text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) {
    character = lead;
    return 1;
  }
  std::size_t length;
  char32_t least;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, least = 0x80, character = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, least = 0x800, character = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, least = 0x10000, character = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    character = character << 6 | (byte(i) & 0x3F);
  }
  if (character < least || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return 0;
  return length;
}

constexpr char kHex[] = "0123456789abcdef";

void AppendEscape(std::string& out, std::uint8_t byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// "\u{202E}": the code point in capital hex digits, as the Unicode charts name it.
void AppendCharacterEscape(std::string& out, char32_t character) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  out += "\\u{";
  for (int shift = 12; shift >= 0; shift -= 4) out += kUpperHex[(character >> shift) & 0xF];
  out += '}';
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t character = 0;
    const std::size_t length = DecodeCharacter(text, character);
    const bool control = character < 0x20 || (character >= kDelete && character <= kLastC1Control);
    if (length == 0 || control) {
      // Each byte of a C1 control's two is shown, as of any byte that is not a character.
      const std::size_t shown = length == 0 ? 1 : length;
      for (std::size_t i = 0; i < shown; ++i) AppendEscape(out, static_cast<std::uint8_t>(text[i]));
      text.remove_prefix(shown);
      continue;
    }
    if (Invisible(character)) {
      AppendCharacterEscape(out, character);
      text.remove_prefix(length);
      continue;
    }
    if (character == '\\') out += '\\';
    out.append(text.substr(0, length));
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace korvane
