// A compressed MusicXML file (.mxl): the score in a ZIP container that says where it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace korvane::score {

// The ZIP bytes of a container holding `document` as score.musicxml: first "mimetype", stored,
// then META-INF/container.xml naming the score as its root file, then the score, deflated.
// Every entry carries one fixed time, so that one score always makes the same bytes. Fails,
// naming `name`, only when the ZIP library does.
Result<std::vector<std::uint8_t>> MxlContainer(const std::string& document, const std::string& name);

}  // namespace korvane::score
