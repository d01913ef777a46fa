// What a signal does to a running korvane-cli: half-written files go, then the process ends.
#pragma once

namespace korvane {

// On SIGINT, SIGTERM or SIGHUP, removes the temporary files being written and ends the process by
// that same signal (status 128 + N in a shell). SIGPIPE is ignored, so that writing into a closed
// pipe is a write error the program reports rather than a silent death.
void InstallSignalCleanup();

}  // namespace korvane
