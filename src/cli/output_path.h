// Where the command line writes an input's MIDI file when no output is named.
#pragma once

#include <string>

namespace korvane {

// `input` with the extension of its last component replaced by ".mid" ("song.GYM" gives
// "song.mid"), or ".mid" appended when it has none ("song", ".hidden").
std::string DefaultOutputPath(const std::string& input);

// The same name in `folder` instead of beside the input: "logs/song.vgz" into "out" gives
// "out/song.mid", so that inputs of one name from different folders have one output.
std::string OutputPathIn(const std::string& folder, const std::string& input);

}  // namespace korvane
