// A score written as a MusicXML 3.1 partwise document, the form every score editor opens.
#pragma once

#include <string>

#include "score/notation.h"

namespace korvane::score {

// The document of `score`, UTF-8, with the DOCTYPE of MusicXML 3.1 partwise. `fallback_title`
// titles a score that has none of its own. Names are written as their printable ASCII, any
// other byte as '?', since a MIDI file's text is in no known encoding. Each measure holds one
// voice a part, its notes and rests summing to the measure's length; a note that crosses a bar
// line is tied over it.
std::string MusicXmlDocument(const Score& score, const std::string& fallback_title);

}  // namespace korvane::score
