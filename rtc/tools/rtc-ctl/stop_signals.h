// Ctrl-C and SIGTERM for the commands that run until stopped (print,
// record, play): blocked in every thread from the start, so that none of
// the broker's threads takes them, and waited for where the command waits.
// The command then ends its connections and exits 0.
#ifndef RTC_CTL_STOP_SIGNALS_H
#define RTC_CTL_STOP_SIGNALS_H

#include <chrono>

namespace rtc_ctl {

// Call before the broker starts its threads.
void blockStopSignals();

// Waits up to `limit` for SIGINT or SIGTERM; true once one has come (and
// from then on).
bool stopRequested(std::chrono::steady_clock::duration limit = std::chrono::steady_clock::duration::zero());

}  // namespace rtc_ctl

#endif
