// A temporary file no name reaches: where it goes, and how it is made.
#pragma once

#include <string>

namespace korvane {

// The folder temporary files go in: the one $TMPDIR names, else /tmp.
std::string TemporaryFolder();

// A file in `folder` that nobody else can open, gone by itself when it is closed however the
// process ends: O_TMPFILE where the file system has it, else a named file removed at once.
// Its descriptor, or -1 with errno set.
int OpenUnnamedFile(const std::string& folder);

}  // namespace korvane
