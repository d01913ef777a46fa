#include "io/rename_no_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace korvane {

int RenameNoReplace(int folder_fd, const char* from, const char* to) {
  if (::renameat2(folder_fd, from, folder_fd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  return LinkInPlace(folder_fd, from, to);
}

int LinkInPlace(int folder_fd, const char* from, const char* to) {
  if (::linkat(folder_fd, from, folder_fd, to, 0) != 0) return -1;
  // The file is in place; a leftover second name is only untidy.
  ::unlinkat(folder_fd, from, 0);
  return 0;
}

}  // namespace korvane
