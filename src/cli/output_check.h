// The command line's outputs looked at before any work: where each goes, and which are one file.
#pragma once

#include <string>

#include "common/result.h"
#include "io/output_file.h"

namespace korvane {

// Opens `output` for a conversion about to start, so that a missing or unusable folder, a folder
// as the target or (without `replace`) an existing file is told before the log is read. "-" on a
// terminal is refused: a MIDI file is no text for a screen.
Result<OutputFile> OpenOutput(const std::string& output, bool replace);

// Equal for two outputs that name the same directory entry, however spelt: "./", "..", a
// symlinked folder, a symlink to the file, or an absolute path. The entry is the folder's device
// and inode and the name in it; the name's letter case counts only where the file system says it
// does not (a case-folding folder, FAT, exFAT, SMB).
std::string SameOutputKey(const std::string& output);

}  // namespace korvane
