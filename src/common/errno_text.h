// Plain words for the operating system's error numbers, for messages a person reads.
#pragma once

#include <string>

namespace korvane {

// "no such file or folder" for ENOENT, "the disk is full" for ENOSPC, ...; for the rarer ones
// the system's text, starting with a small letter as the others do. Safe to call from several
// threads.
std::string ErrnoText(int error_number);

}  // namespace korvane
