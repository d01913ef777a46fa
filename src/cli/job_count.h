// How many files korvane-cli converts at once.
#pragma once

namespace korvane {

// `asked` (-j; 0 when not given: one per processor, at least 8), lowered so that the files open
// at once, a few for each conversion, stay within the open-file limit (RLIMIT_NOFILE); at least 1.
unsigned JobCount(unsigned asked);

}  // namespace korvane
