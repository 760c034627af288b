/*
 * Blocks SIGINT and SIGTERM on construction so that they stay pending until wait() collects one
 * with sigwait.
 */
#include "infrastructure/process/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace tembro {
namespace {

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

StopSignals::StopSignals() {
  const sigset_t set = stop_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

const char* StopSignals::wait() const {
  const sigset_t set = stop_set();
  int signal_number = 0;
  while (sigwait(&set, &signal_number) != 0) {
  }
  return signal_number == SIGINT ? "SIGINT" : "SIGTERM";
}

// Addressed to the process, not to a thread, so the caller need not be the waiting thread.
void StopSignals::raise_stop() { kill(getpid(), SIGTERM); }

}  // namespace tembro
