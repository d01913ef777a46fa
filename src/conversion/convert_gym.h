// The classic conversion's entry point: a log, command by command, into TrackData.
#pragma once

#include <string>

#include "common/result.h"
#include "common/status_line.h"
#include "conversion/korvane_module.h"
#include "logs/log_file.h"

namespace korvane {

// Reads the log at `path` (GYM, GYMX, VGM or VGZ) into module.GymData and decodes it into
// module.TrackData, reporting on `status`: "reading .gym data...", "converting .gym data...",
// then the progress of the commands. The FM state carries on from the previous conversion.
// Fails, with the file and the cause, when the file cannot be read or unpacked, a GYM register
// write is cut off by its end, or a VGM is for neither chip; nothing is written anywhere. What
// converted but needs telling is in module.Warnings. With `spill`, TrackData hands its bytes
// to it as they are made instead of holding them (TrackBuffer::SpillTo).
Result<void> ConvertGym(basKorvane& module, const std::string& path, StatusLine& status, TrackSink* spill = nullptr);

// The part of ConvertGym after reading: `log` loaded from the file that `file` names.
Result<void> ConvertLoadedLog(basKorvane& module, LoadedLog log, const std::string& file, StatusLine& status,
                              TrackSink* spill = nullptr);

}  // namespace korvane
