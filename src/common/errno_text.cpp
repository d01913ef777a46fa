/*
 * Maps error numbers to sentence fragments through one switch; a number without a case goes to
 * strerror_r, and its text is brought into the same form.
 */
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
    case EMFILE: return "this program has too many files open (see ulimit -n)";
    case ENFILE: return "the system has too many files open";
    case ELOOP: return "the path goes through too many symbolic links (a loop of them?)";
    case ENOMEM: return "there is not enough memory";
    case EEXIST: return "a file of that name already exists";
    case EBUSY:
    case ETXTBSY: return "the file is busy";
    case ENXIO:
    case ENODEV: return "no device is there";
    case ESTALE: return "the network file system lost the file";
    // EWOULDBLOCK has the same value on Linux, so it gets this text too; a case of its own would
    // be a duplicate label and not compile.
    case EAGAIN: return "the system is short of resources for the moment";
    default: {
      // Conversions run on several threads at once: strerror's buffer is shared, strerror_r's is ours.
      char buffer[256];
      // This relies on the GNU strerror_r, which returns a pointer to the text, possibly a static
      // string that leaves `buffer` untouched; the POSIX one returns an int. Copying into a
      // std::string lets the text outlive `buffer` and its first letter be changed: "Invalid
      // argument" becomes "invalid argument".
      std::string text = ::strerror_r(error_number, buffer, sizeof buffer);
      // In the form of the texts above, which follow a colon within a sentence.
      if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
      return text;
    }
  }
}

}  // namespace korvane
