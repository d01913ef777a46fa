// Descriptors 0, 1 and 2 held by something before the program opens any file.
#pragma once

namespace korvane {

struct StandardStreams {
  bool safe = true;                // false: /dev/null could not be opened in a closed one's place
  bool output_was_closed = false;  // descriptor 1 was closed: nothing written there reaches anyone
};

// Opens /dev/null on each of standard input, output and error that is closed, so that no file
// the program opens later takes descriptor 1 or 2 and receives its report lines. Call first
// thing in main, before any other thread or file exists.
StandardStreams MakeStandardDescriptorsSafe();

}  // namespace korvane
