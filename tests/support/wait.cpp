/*
 * Polls against the steady clock, so setting the system time during a test neither shortens nor
 * stretches the wait.
 */
#include "support/wait.h"

#include <thread>

namespace support {

bool waitUntil(const std::function<bool()>& condition, Duration timeout, Duration poll) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(poll);
  }
}

}  // namespace support
