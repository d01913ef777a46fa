// A conversion's outputs looked at before any work: that none is another output or an input.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "faithful/patch_files/patch_files.h"

namespace korvane {

// Equal for two paths that are one file: by device and inode where it exists (through symlinks
// and hard links, however spelt), else by the directory entry it would be made as (the folder's
// device and inode and the name in it; the name's letter case counts only where the file system
// says it does not: a case-folding folder, FAT, exFAT, SMB). Empty for "-" and for a path that
// cannot be looked at (its write fails anyway, saying why).
std::string FileKey(const std::string& path);

// One input of a batch and the outputs it writes by name.
struct BatchInput {
  std::string log;
  struct Output {
    std::string path;  // "-" is no file
    const char* what;  // "MIDI file", "preview"...
  };
  std::vector<Output> outputs;
};

// Where the faithful conversion's patch files go, named after each log (MakePatchFiles).
struct PatchFilesPlan {
  std::string folder;
  std::vector<faithful::PatchFormat> formats;
};

// The first clash among the batch's files, as a message naming both: an output that is an
// input (a log is never written over; an input named as an output, CheckNotOutputName, is no
// log), two outputs that are one file, two logs whose patch
// files would have the same names, an output named as another log's patch file, an input that
// is (through a symlink or a hard link) a patch file in the folder a log of the batch would
// write over. Nothing when every output is a file of its own.
std::optional<std::string> FindOutputClash(const std::vector<BatchInput>& inputs,
                                           const std::optional<PatchFilesPlan>& patches);

}  // namespace korvane
