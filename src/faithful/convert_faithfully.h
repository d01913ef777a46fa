// The faithful conversion: a log into a MIDI file that plays the way the chips played, voice by voice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/status_line.h"
#include "conversion/convert_log.h"
#include "io/output_file.h"
#include "logs/log_info.h"

namespace korvane {

struct FaithfulOptions {
  int bend_range = 2;          // pitch-bend range, 1-24 semitones
  std::string patches_folder;  // where each FM patch goes as a TFI file; empty: no TFI files
};

struct FaithfulResult {
  std::vector<std::uint8_t> midi;  // the whole MIDI file
  LogInfo info;                    // what the log says about itself, its warnings included
  std::uint64_t events = 0;        // events in all tracks, meta events included
};

// Reads the log at `input` (GYM, GYMX, VGM, VGZ) and makes the faithful MIDI file's bytes, the
// status line left at "writing .mid data..." for whoever writes them:
// format 1, 1,200 ticks a second, a conductor track and a track per voice that sounds. With a
// patches folder, writes the patches' TFI files there. Errors name the file and the cause: an
// unreadable or damaged log, a bend range outside 1-24, a patch file that cannot be written.
Result<FaithfulResult> ConvertFaithfully(const std::string& input, const FaithfulOptions& options, StatusLine& status);

// ConvertFaithfully, then the file written into `output` (opened beforehand) and committed, reporting as the classic conversion does: "writing .mid data...",
// then "no conversion in progress.". The report counts the events of all tracks, meta events
// included, and its warnings read "FILE: warning: cause". On failure an old output stays as it was.
Result<ConvertedLog> ConvertFaithfullyInto(const std::string& input, OutputFile& output, const FaithfulOptions& options,
                                           StatusLine& status);

// The same for a log's bytes in memory, named `file` in messages and in the conductor's title.
Result<FaithfulResult> ConvertFaithfullyBytes(std::vector<std::uint8_t> bytes, const std::string& file,
                                              const FaithfulOptions& options, StatusLine& status);

}  // namespace korvane
