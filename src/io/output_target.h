// What an output path names before anything is written to it: the file behind any symlinks,
// its folder, and what kind of file is already there.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "common/result.h"

namespace korvane {

// The name that means standard output.
inline constexpr char kStandardOutputName[] = "-";

// The cause of an output refused because a file is there and may not be replaced
// (ErrorKind::kExists); the callers say how to allow it in their own terms.
inline constexpr std::string_view kAlreadyExists = "already exists";

struct OutputTarget {
  enum class Kind {
    kStandardOutput,  // "-": written to descriptor 1
    kAbsent,          // nothing there yet: created
    kRegularFile,     // replaced, keeping its permission bits and owner
    kOther,           // a device, FIFO or socket: written into, never replaced
  };
  Kind kind = Kind::kAbsent;
  std::string path;    // the file written: `path` as given, or the end of its chain of symlinks
  std::string folder;  // the folder of `path` ("." for a bare name)
  std::string name;    // the last component of `path`
  struct stat info {};  // what is there now, for kRegularFile and kOther
};

// Looks at `path` as an output: follows a symlink at its end to the file it names (even one not
// created yet), and checks that the folder exists, is a folder and takes new files, and that the
// target is not a folder. Without `replace`, an existing regular file is refused ("already
// exists"). Errors name `path` and the real cause (the folder, when it is the folder).
Result<OutputTarget> FindOutputTarget(const std::string& path, bool replace);

}  // namespace korvane
