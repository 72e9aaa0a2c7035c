/*
 * Takes SIGINT and SIGTERM by waiting for them instead of in a handler. blockStopSignals must run
 * first, before other threads start and inherit the mask, or a signal could end the process before
 * stopRequested collects it.
 */
#include "stop_signals.h"

#include <signal.h>

#include <cerrno>

namespace rtc_ctl {

namespace {

sigset_t stopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

bool stopped = false;

}  // namespace

void blockStopSignals() {
  const sigset_t set = stopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool stopRequested(std::chrono::steady_clock::duration limit) {
  // sigtimedwait consumes the signal, so later calls rely on this flag.
  if (stopped) return true;
  const sigset_t set = stopSet();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count();
  timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  if (ns < 0) wait = timespec{0, 0};
  for (;;) {
    const int sig = sigtimedwait(&set, nullptr, &wait);
    if (sig > 0) return stopped = true;
    if (errno != EINTR) return false;  // EAGAIN: the time is up
  }
}

}  // namespace rtc_ctl
