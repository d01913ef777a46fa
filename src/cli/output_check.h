// The command line's outputs looked at before any work: where each goes, and which are one file.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"

namespace korvane {

// The error for `output` "-" while standard output is a terminal: a MIDI file is no text for a
// screen. Nothing for any other output; the conversion checks those before it reads the log.
std::optional<Error> RefuseTerminalOutput(const std::string& output);

// Equal for two outputs that name the same directory entry, however spelt: "./", "..", a
// symlinked folder, a symlink to the file, or an absolute path. The entry is the folder's device
// and inode and the name in it; the name's letter case counts only where the file system says it
// does not (a case-folding folder, FAT, exFAT, SMB).
std::string SameOutputKey(const std::string& output);

// Equal for two inputs whose patch files in `folder` may have the same names: the same
// SameOutputKey of the patch files' common stem (PatchFilesStem) of the input's name.
std::string PatchFilesKey(const std::string& folder, const std::string& input);

}  // namespace korvane
