#include "io/ending_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "io/temporary_registry.h"

namespace korvane {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalStatusBase = 128;

void RemoveTemporariesAndEnd(int signal_number) {
  RemoveRegisteredTemporaries();
  // SA_RESETHAND has put the default action back: the raised signal ends the process as soon as
  // this handler returns, so the parent sees the death by that signal.
  ::raise(signal_number);
  ::signal(signal_number, SIG_DFL);
  sigset_t just_this;
  ::sigemptyset(&just_this);
  ::sigaddset(&just_this, signal_number);
  // The handler may run on any of the workers' threads: only that thread's mask can be changed.
  ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  ::_exit(kSignalStatusBase + signal_number);  // only if the signal could not end it
}

}  // namespace

void RemoveTemporariesOnEndingSignals() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporariesAndEnd;
  action.sa_flags = SA_RESETHAND;
  ::sigfillset(&action.sa_mask);  // one cleanup, not interrupted by a second signal
  for (const int signal_number : kEndingSignals) {
    struct sigaction previous {};
    // A shell starts background jobs with SIGINT ignored: they must stay deaf to it.
    if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace korvane
