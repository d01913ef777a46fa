// The signals that end a program at a user's or a system's request, and the temporary files
// they must not leave behind.
#pragma once

namespace korvane {

// From now on SIGINT, SIGTERM and SIGHUP remove the registered temporary files (see
// temporary_registry.h) and end the process by that same signal, so that a parent sees the
// death by it (status 128 + N in a shell). A signal the process was started deaf to (a shell's
// background job and SIGINT) stays ignored. For a program's main, once: the engine itself
// installs no handler.
void RemoveTemporariesOnEndingSignals();

}  // namespace korvane
