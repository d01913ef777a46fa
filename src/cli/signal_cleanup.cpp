/*
 * Sets signal handling for the whole process, whichever thread calls.
 */
#include "cli/signal_cleanup.h"

#include <signal.h>

#include "io/ending_signals.h"

namespace korvane {

void InstallSignalCleanup() {
  RemoveTemporariesOnEndingSignals();
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace korvane
