// Descriptors 0, 1 and 2 held by something before the program opens any file.
#pragma once

namespace korvane {

// Opens /dev/null on each of standard input, output and error that is closed, so that no file
// the program opens later takes descriptor 1 or 2 and receives its report lines. Call first
// thing in main, before any other thread or file exists. False if /dev/null cannot be opened.
bool MakeStandardDescriptorsSafe();

}  // namespace korvane
