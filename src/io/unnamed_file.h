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

// Whether an unnamed (O_TMPFILE) file may be made to later give it a name with LinkUnnamedFile:
// only with /proc, and unless tests turned it off to try the hidden named way.
bool CanLinkUnnamedFiles();
void AllowLinkingUnnamedFiles(bool allowed);

// Gives the unnamed file open as `fd` the name `name` in the folder open as `folder_fd`; fails
// with EEXIST when the name is taken. 0, or -1 with errno set.
int LinkUnnamedFile(int fd, int folder_fd, const char* name);

}  // namespace korvane
