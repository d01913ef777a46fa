#include "common/errno_text.h"

#include <cerrno>
#include <string.h>

namespace korvane {

std::string ErrnoText(int error_number) {
  switch (error_number) {
    case ENOENT: return "no such file or folder";
    case EACCES:
    case EPERM: return "permission denied";
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is used up";
    case EFBIG: return "the file would grow beyond the largest size allowed";
    case EROFS: return "the disk is read-only";
    case EISDIR: return "it is a folder";
    case ENOTDIR: return "a part of the path is not a folder";
    case ENAMETOOLONG: return "the name is too long";
    case EIO: return "the device reported an input/output error";
    case EPIPE: return "the reading end of the pipe is closed";
    default: {
      // Conversions run on several threads at once: strerror's buffer is shared, strerror_r's is ours.
      char text[256];
      return ::strerror_r(error_number, text, sizeof text);
    }
  }
}

}  // namespace korvane
