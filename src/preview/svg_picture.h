// A Picture as an SVG document: one <g> a layer, its role and name as attributes.
#pragma once

#include <string>

#include "preview/picture.h"

namespace korvane::preview {

// The document, well-formed XML whatever the texts hold: &, <, >, quotes are escaped, and
// control characters, noncharacters and bytes that are not UTF-8 become U+FFFD. Each layer is
// <g class="ROLE" data-name="NAME">; a Label's text is set in a monospaced font whose advance
// matches the raster font's cell.
std::string SvgDocument(const Picture& picture);

// `text` as XML character data or an attribute's value (see above).
std::string XmlEscaped(const std::string& text);

}  // namespace korvane::preview
