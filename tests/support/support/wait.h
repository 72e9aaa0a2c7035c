// Waiting on a condition with a time-out: the only way tests synchronise
// with other processes.
#ifndef SUPPORT_WAIT_H
#define SUPPORT_WAIT_H

#include <chrono>
#include <functional>

namespace support {

using Duration = std::chrono::milliseconds;
using namespace std::chrono_literals;

// Polls `condition` until it holds or `timeout` has passed; true when it
// held. The condition is tried once more at the deadline, so a slow poll
// never turns a success into a time-out.
bool waitUntil(const std::function<bool()>& condition, Duration timeout, Duration poll = 10ms);

}  // namespace support

#endif
