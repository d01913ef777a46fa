// One log converted into one MIDI file, classically or faithfully: the conversion every caller runs.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "common/status_line.h"
#include "classic/convert_gym.h"
#include "classic/korvane_module.h"
#include "conversion/convert_faithfully.h"
#include "logs/converted_log.h"

namespace korvane {

// Where the MIDI file goes.
struct MidiTarget {
  static MidiTarget File(std::string path) { return MidiTarget{std::move(path), false}; }
  static MidiTarget Memory() { return MidiTarget{{}, true}; }
  // The file, and its bytes as well in ConvertedLog::midi (for a picture of it, say), read
  // back from it once it is whole.
  static MidiTarget FileKeepingBytes(std::string path) { return MidiTarget{std::move(path), false, true}; }

  std::string path;        // the file replaced ("-": standard output)
  bool in_memory = false;  // instead, the file's bytes in ConvertedLog::midi
  bool keep_bytes = false; // with a file, its bytes in ConvertedLog::midi too
};

struct ConversionOptions {
  std::optional<FaithfulOptions> faithful;  // the faithful conversion with these options; none: the classic one
  bool replace = true;  // false: an existing file is never replaced, not even one created meanwhile
  // A picture of the MIDI file, to this file (its name ending .svg or .png: OpenPreview), made
  // and moved into place with the MIDI file; empty: none. Not with a MIDI file in memory.
  std::string preview{};
  // A score of the MIDI file, to this file (its name ending .musicxml or .mxl: OpenScore), made
  // and moved into place with it like the preview; empty: none. Not with a MIDI file in memory.
  std::string score{};
  // The log's own instruments as a SoundFont 2 file (soundfont/log_soundfont.h) that the MIDI
  // file selects, made and moved into place with it; empty: none. Only with `faithful`, and not
  // with a MIDI file in memory.
  std::string soundfont{};
};

// Converts `input` into `output`, reporting on `status`. A log named or made as an output of a
// conversion (CheckNotOutputName, CheckNotForeign) is refused first. The outputs are opened
// next, so that whatever keeps one from being written (no folder, a folder as the target, an
// existing file without `replace`) is told before the log is read; then the log is read and
// converted, the classic track going into the file as it is made (memory stays bounded
// whatever the log expands to), the faithful tracks once the log is decoded. Every output (the
// MIDI file, the patch files, the preview, the score) is written aside and complete before any is moved
// into place, the MIDI file last, so that a failure before the moves leaves every old file as
// it was. The preview and the score are made from the finished MIDI file read back (mapped) once the tracks
// are let go, never from a copy kept while they were written. The classic conversion starts
// from `module`'s FM state and leaves its own there, or from a zeroed one without `module`;
// either way the log and the track are let go once it ends. On failure the error names the file and the cause; what converted but needs telling is
// in the result's warnings, and the result's midi_bytes is the MIDI file's length.
Result<ConvertedLog> ConvertLog(LogInput input, const MidiTarget& output, const ConversionOptions& options,
                                StatusLine& status, basKorvane* module = nullptr);

}  // namespace korvane
