// Plain words for the operating system's error numbers, for messages a person reads.
#pragma once

#include <string>

namespace korvane {

// "no such file or folder" for ENOENT, "the disk is full" for ENOSPC, ...; strerror otherwise.
std::string ErrnoText(int error_number);

}  // namespace korvane
