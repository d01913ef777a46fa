// Names and tags made safe to print: nothing in them can move the cursor or fake a line.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

// `text` with every byte that is not part of a printable UTF-8 character written as \xNN: the C0
// controls (newline, escape, ...), DEL, the C1 controls U+0080-U+009F, and bytes that are not
// valid UTF-8 (a Latin-1 tag, a cut-off sequence). The characters that print nothing but reorder
// or break what is around them (bidirectional controls such as U+202E, the line and paragraph
// separators U+2028 and U+2029, zero-width ones such as U+200B and U+FEFF) become \u{202E}. A
// backslash becomes \\ so that the escapes cannot be faked either. Printable text, ASCII or
// not, passes unchanged.
std::string Printable(std::string_view text);

}  // namespace korvane
