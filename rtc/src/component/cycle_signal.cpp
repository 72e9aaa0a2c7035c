/*
 * Wakes a cycle that waits for records, whether it sleeps on the condition variable here or on a
 * ring it registered with sleepBegins. One mutex guards the ending state and the registered ring,
 * so a notice cannot fall between a check and the sleep.
 */
#include "component/cycle_signal.h"

#include "shm/shm_receiver.h"

namespace RTC {

void CycleSignal::wakeSleeper() {
  if (ring_ == nullptr) return;
  *woken_ = true;
  ring_->wakeReader();
}

void CycleSignal::arrived() {
  // Taken so that a waiter between its check and its wait cannot miss the
  // notice.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wakeSleeper();
  }
  changed_.notify_all();
}

void CycleSignal::poke() { arrived(); }

void CycleSignal::setEnding(bool ending) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = ending;
    // A copy that ending() can read without the lock.
    ending_flag_ = ending;
    if (ending) wakeSleeper();
  }
  changed_.notify_all();
}

// `ready` runs with mutex_ held, so it must not call back into this signal.
bool CycleSignal::waitFor(std::chrono::steady_clock::duration limit, const std::function<bool()>& ready) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return ending_ || ready(); });
  return ready();
}

bool CycleSignal::sleepBegins(shm::RingReceiver& ring, std::atomic<bool>& woken) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked under the lock that registers the ring: an ending request is either seen here or wakes
  // the ring.
  if (ending_) return false;
  ring_ = &ring;
  woken_ = &woken;
  return true;
}

void CycleSignal::sleepEnds() {
  std::lock_guard<std::mutex> lock(mutex_);
  ring_ = nullptr;
  woken_ = nullptr;
}

}  // namespace RTC
