#include "ports/ring_feed.h"

#include "component/cycle_signal.h"

#include <algorithm>

namespace RTC {

namespace {

// The longest single sleep on a ring: a wait looks again whether its ring
// still runs at least this often.
const unsigned kLongestSleepMs = 1000;

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

void RingFeed::add(shm::RingReceiver& ring) {
  std::lock_guard<std::mutex> lock(mutex_);
  rings_.push_back(&ring);
}

void RingFeed::remove(shm::RingReceiver& ring) {
  ++removing_;
  woken_ = true;
  ring.wakeReader();
  std::lock_guard<std::mutex> lock(mutex_);
  if (lent_ == &ring) {
    // What the writer wrote last is stored as the ring's own thread would.
    ring.drainLeft();
    lent_ = nullptr;
  }
  rings_.erase(std::remove(rings_.begin(), rings_.end(), &ring), rings_.end());
  --removing_;
}

void RingFeed::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lent_ == nullptr) return;
  lent_->giveBack();
  lent_ = nullptr;
}

std::size_t RingFeed::rings() {
  std::lock_guard<std::mutex> lock(mutex_);
  return rings_.size();
}

std::size_t RingFeed::pull(const Store& store, std::size_t most) {
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || lent_ == nullptr) return 0;
  return lent_->drainTo(store, std::min(most, std::size_t{lent_->slots()}));
}

shm::RingReceiver* RingFeed::lendable() {
  shm::RingReceiver* only = rings_.size() == 1 ? rings_.front() : nullptr;
  if (only != nullptr && only->end() != shm::RingReceiver::End::Running) only = nullptr;
  if (lent_ != nullptr && lent_ != only) {
    lent_->giveBack();
    lent_ = nullptr;
  }
  if (only != nullptr && lent_ == nullptr) {
    if (!only->lend()) return nullptr;
    lent_ = only;
  }
  return only;
}

RingFeed::Outcome RingFeed::waitOnRing(CycleSignal& signal, const Wait& wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (removing_ > 0) return Outcome::Unfit;
  shm::RingReceiver* ring = lendable();
  if (ring == nullptr) return Outcome::Unfit;
  const auto spin = std::chrono::microseconds(signal.spin());
  for (;;) {
    const std::size_t room = wait.room();
    ring->drainTo(wait.store, std::min(room, std::size_t{ring->slots()}));
    if (wait.ready()) return Outcome::Ready;
    // A full queue takes nothing from the ring, whose records would wake
    // every sleep at once: wait for the records to be read instead.
    if (room == 0) return Outcome::Unfit;
    if (signal.ending() || wait.stop()) return Outcome::NotReady;
    if (removing_ > 0 || ring->end() != shm::RingReceiver::End::Running) return Outcome::Unfit;
    const Clock::time_point now = Clock::now();
    if (now >= wait.deadline) return Outcome::NotReady;
    if (spin.count() > 0) {
      // A record that comes within the spin is taken without a sleep and a wake.
      const Clock::time_point until = std::min(now + spin, wait.deadline);
      while (!ring->hasNew() && Clock::now() < until) cpuRelax();
      if (ring->hasNew()) continue;
    }
    woken_ = false;
    if (!signal.sleepBegins(*ring, woken_)) continue;
    if (removing_ == 0 && !wait.stop()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wait.deadline - Clock::now()).count();
      ring->sleep(woken_, static_cast<unsigned>(std::clamp<long long>(left + 1, 1, kLongestSleepMs)));
    }
    signal.sleepEnds();
  }
}

}  // namespace RTC
