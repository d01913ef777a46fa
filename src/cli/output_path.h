// Where the command line writes an input's MIDI file when no output is named.
#pragma once

#include <string>

namespace korvane {

// `input` with the extension of its last component replaced by ".mid" ("song.GYM" gives
// "song.mid"), or ".mid" appended when it has none ("song", ".hidden").
std::string DefaultOutputPath(const std::string& input);

}  // namespace korvane
