// What a cycle that waits for records wakes on: a record arriving at one of
// the component's in-ports, a request that should end the cycle
// (deactivation, exit, the program's end), or a poke (a request the
// context takes between two cycles). A cycle may sleep on a ring itself;
// then the same things wake it there.
#ifndef RTC_SRC_CYCLE_SIGNAL_H
#define RTC_SRC_CYCLE_SIGNAL_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace RTC {

namespace shm {
class RingReceiver;
}

class CycleSignal {
 public:
  // A record was stored in one of the component's in-ports.
  void arrived();
  // Whether the running cycle is asked to end; a waiting cycle wakes at once.
  void setEnding(bool ending);
  bool ending() const { return ending_flag_.load(); }
  // Wakes a waiting cycle so that it looks again at what it waits for.
  void poke();
  // Waits until `ready` holds, `limit` has passed or the cycle is asked to
  // end; returns what `ready` says then.
  bool waitFor(std::chrono::steady_clock::duration limit, const std::function<bool()>& ready);

  // A cycle about to sleep on `ring`: whatever would wake a waiting cycle
  // sets `woken` and wakes the ring. False, and no sleep, when ending.
  bool sleepBegins(shm::RingReceiver& ring, std::atomic<bool>& woken);
  void sleepEnds();

  // Microseconds a cycle looks at a ring before it sleeps on it.
  void setSpin(unsigned microseconds) { spin_us_ = microseconds; }
  unsigned spin() const { return spin_us_.load(); }

 private:
  void wakeSleeper();  // under mutex_

  std::mutex mutex_;
  std::condition_variable changed_;
  bool ending_ = false;
  std::atomic<bool> ending_flag_{false};
  shm::RingReceiver* ring_ = nullptr;
  std::atomic<bool>* woken_ = nullptr;
  std::atomic<unsigned> spin_us_{0};
};

}  // namespace RTC

#endif
