// The rings that feed one in-port. While exactly one does, a cycle that
// waits on the port reads that ring itself (it is lent to the cycle's
// thread), so the thread that takes a record from the ring is the one that
// runs the component's code: no other thread hands it over. The port's
// reads then take what the ring holds first.
#ifndef RTC_SRC_RING_FEED_H
#define RTC_SRC_RING_FEED_H

#include "shm/shm_receiver.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace RTC {

class CycleSignal;

class RingFeed {
 public:
  using Clock = std::chrono::steady_clock;
  using Store = shm::RingReceiver::Deliver;

  void add(shm::RingReceiver& ring);
  // Before the ring is destroyed: waits for a cycle's wait on it to end and
  // stores what the cycle left in it.
  void remove(shm::RingReceiver& ring);
  // Gives a lent ring back to its own thread.
  void release();
  std::size_t rings();

  // Stores up to `most` records of a lent ring; none when no ring is lent
  // or another thread reads it now.
  std::size_t pull(const Store& store, std::size_t most);

  // What a cycle waits for on the port: how records are stored, how many
  // it takes now, whether it has one to read, and whether it should stop
  // waiting for another reason.
  struct Wait {
    Store store;
    std::function<std::size_t()> room;
    std::function<bool()> ready;
    std::function<bool()> stop;
    Clock::time_point deadline;
  };
  enum class Outcome { Ready, NotReady, Unfit };
  // Waits on the port's one ring until `ready`, the deadline, `stop` or the
  // signal's ending; Unfit when the port is not fed by exactly one running
  // ring (or that ring ends): then wait another way.
  Outcome waitOnRing(CycleSignal& signal, const Wait& wait);

 private:
  shm::RingReceiver* lendable();  // under mutex_

  std::mutex mutex_;  // the rings; held by a cycle while it reads or sleeps on one
  std::vector<shm::RingReceiver*> rings_;
  shm::RingReceiver* lent_ = nullptr;
  std::atomic<int> removing_{0};    // removals waiting for the lock
  std::atomic<bool> woken_{false};  // ends a cycle's sleep on the ring
};

}  // namespace RTC

#endif
