// The command line's standard output looked at before any work.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"

namespace korvane {

// The error for `output` "-" while standard output is a terminal: a MIDI file is no text for a
// screen. Nothing for any other output; the conversion checks those before it reads the log.
std::optional<Error> RefuseTerminalOutput(const std::string& output);

}  // namespace korvane
