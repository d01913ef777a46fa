// Plain words for the operating system's error numbers, for messages a person reads.
#pragma once

#include <string>

namespace korvane {

// "no such file or folder" for ENOENT, "the disk is full" for ENOSPC, ...; the system's text
// otherwise. Safe to call from several threads.
std::string ErrnoText(int error_number);

}  // namespace korvane
