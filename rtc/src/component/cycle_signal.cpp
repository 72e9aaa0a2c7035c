#include "component/cycle_signal.h"

namespace RTC {

void CycleSignal::arrived() {
  // Taken and let go so that a waiter between its check and its wait
  // cannot miss the notice.
  { std::lock_guard<std::mutex> lock(mutex_); }
  changed_.notify_all();
}

void CycleSignal::setEnding(bool ending) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = ending;
  }
  changed_.notify_all();
}

bool CycleSignal::waitFor(std::chrono::steady_clock::duration limit, const std::function<bool()>& ready) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return ending_ || ready(); });
  return ready();
}

}  // namespace RTC
