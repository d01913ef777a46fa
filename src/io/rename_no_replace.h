// Moving a finished file to its name only if that name is still free, atomically.
#pragma once

namespace korvane {

// Renames `from` to `to`, both in the folder open as `folder_fd`, failing with EEXIST (and
// changing nothing) when `to` exists, even when it appeared a moment ago. Uses
// renameat2(RENAME_NOREPLACE); on a file system without it (EINVAL), LinkInPlace. Returns 0, or
// -1 with errno set.
int RenameNoReplace(int folder_fd, const char* from, const char* to);
// The same from `from` in the folder open as `from_fd` to `to` in the one open as `to_fd`, both
// on one file system.
int RenameNoReplace(int from_fd, const char* from, int to_fd, const char* to);

// The same through a hard link: link `to` to `from` (which fails if `to` exists), then remove
// `from`. Between the two, the file has both names, never neither.
int LinkInPlace(int from_fd, const char* from, int to_fd, const char* to);

}  // namespace korvane
