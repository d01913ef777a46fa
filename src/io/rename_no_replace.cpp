/*
 * Moves a file to a free name with one rename where that is supported, otherwise with a hard link
 * and an unlink.
 */
#include "io/rename_no_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace korvane {

int RenameNoReplace(int folder_fd, const char* from, const char* to) {
  return RenameNoReplace(folder_fd, from, folder_fd, to);
}

int RenameNoReplace(int from_fd, const char* from, int to_fd, const char* to) {
  if (::renameat2(from_fd, from, to_fd, to, RENAME_NOREPLACE) == 0) return 0;
  // Only EINVAL and ENOSYS lead on to the link; EEXIST goes straight back with errno as set.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  return LinkInPlace(from_fd, from, to_fd, to);
}

int LinkInPlace(int from_fd, const char* from, int to_fd, const char* to) {
  if (::linkat(from_fd, from, to_fd, to, 0) != 0) return -1;
  // The file is in place; a leftover second name is only untidy.
  ::unlinkat(from_fd, from, 0);
  return 0;
}

}  // namespace korvane
