// One log converted into one MIDI file, classically or faithfully: the conversion every caller runs.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "common/status_line.h"
#include "classic/convert_gym.h"
#include "classic/korvane_module.h"
#include "faithful/convert_faithfully.h"
#include "logs/converted_log.h"

namespace korvane {

// Where the MIDI file goes.
struct MidiTarget {
  static MidiTarget File(std::string path) { return MidiTarget{std::move(path), false}; }
  static MidiTarget Memory() { return MidiTarget{{}, true}; }
  // The file, and its bytes as well in ConvertedLog::midi (for a picture of it, say).
  static MidiTarget FileKeepingBytes(std::string path) { return MidiTarget{std::move(path), false, true}; }

  std::string path;        // the file replaced ("-": standard output)
  bool in_memory = false;  // instead, the file's bytes in ConvertedLog::midi
  bool keep_bytes = false; // with a file, its bytes in ConvertedLog::midi too
};

struct ConversionOptions {
  std::optional<FaithfulOptions> faithful;  // the faithful conversion with these options; none: the classic one
  bool replace = true;  // false: an existing file is never replaced, not even one created meanwhile
};

// Converts `input` into `output`, reporting on `status`. The output is opened first, so that
// whatever keeps it from being written (no folder, a folder as the target, an existing file
// without `replace`) is told before the log is read; then the log is read and converted, the
// classic track going into the file as it is made (memory stays bounded whatever the log
// expands to), the faithful tracks once the log is decoded, and the file is committed at the
// end. The classic conversion starts from `module`'s FM state and leaves its own there, or
// from a zeroed one without `module`; either way the log and the track are let go once it
// ends. On failure the error names the file and the cause, and an old output is exactly as it
// was; what converted but needs telling is in the result's warnings.
Result<ConvertedLog> ConvertLog(LogInput input, const MidiTarget& output, const ConversionOptions& options,
                                StatusLine& status, basKorvane* module = nullptr);

}  // namespace korvane
