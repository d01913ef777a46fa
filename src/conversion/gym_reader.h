// The conversion's entry point: a .gym log, command by command, into TrackData.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/status_line.h"
#include "conversion/korvane_module.h"

namespace korvane {

// Reads the log at `path` into module.GymData (the command stream, behind any GYMX header)
// and decodes it into module.TrackData, reporting on `status`: "reading .gym data...",
// "converting .gym data...", then the progress of the commands. The FM state carries on from
// the previous conversion. Fails, with the file and the cause, when the file cannot be read or
// unpacked or a register write is cut off by its end; nothing is written anywhere.
Result<void> ConvertGym(basKorvane& module, const std::string& path, StatusLine& status);

// ConvertGym for a file's bytes already in memory; `file` names it in errors.
Result<void> ConvertGymBytes(basKorvane& module, std::vector<std::uint8_t> bytes, const std::string& file,
                             StatusLine& status);

// The command loop over module.GymData: empties TrackData, counts frames and hands every
// register write to InterpretWrite. Positions reported count from 1 in the command stream.
Result<void> DecodeGymData(basKorvane& module, const std::string& file, StatusLine& status);

}  // namespace korvane
