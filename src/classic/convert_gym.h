// The classic conversion's first step: a log, command by command, into TrackData.
#pragma once

#include <string>

#include "common/result.h"
#include "common/status_line.h"
#include "classic/korvane_module.h"
#include "logs/log_file.h"
#include "midi/midi_file.h"

namespace korvane {

// Reads the log (GYM, GYMX, VGM or VGZ) into module.GymData and decodes it into
// module.TrackData, reporting on `status`: "reading .gym data...", "converting .gym data...",
// then the progress of the commands. The FM state carries on from the previous conversion.
// Fails, with the file and the cause, when the log cannot be read or unpacked, a GYM register
// write is cut off by its end, or a VGM is for neither chip. What converted but needs telling
// is in module.Warnings. With `file` (nothing written into it yet), the file's header and track
// chunk go there first, and TrackData goes into it as it is made instead of being held
// (StartMidi); without, TrackData holds the whole track.
Result<void> ConvertGym(basKorvane& module, LogInput input, StatusLine& status, MidiFileWriter* file = nullptr);

// The part of ConvertGym after reading: `log` loaded from the file that `file_name` names.
Result<void> ConvertLoadedLog(basKorvane& module, LoadedLog log, const std::string& file_name, StatusLine& status,
                              MidiFileWriter* file = nullptr);

}  // namespace korvane
