// The names the faithful file's voices go by, which their tracks and patch files share.
#pragma once

#include <string>

namespace korvane::faithful {

// The track name of FM voice 0-5: "FM 1" to "FM 6".
inline std::string FmTrackName(int voice) { return "FM " + std::to_string(voice + 1); }

}  // namespace korvane::faithful
