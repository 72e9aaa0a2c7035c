/*
 * Runs one component on its own thread: requests from other threads are queued under mutex_, and
 * the loop in run takes them between cycles, ahead of a cycle that is due. Cycles start on a fixed
 * time grid or, after waitOn, when records arrive. The life-cycle callbacks are called without the
 * mutex held, so other threads can post requests or read rates meanwhile. Stop or exit ends the
 * loop, which then takes the component down in order.
 */
#include "base/access.h"
#include "component/exec_context.h"

#include "component/component_impl.h"
#include "ports/port_wait.h"
#include "ports/ring_feed.h"

#include <rtc/Config.h>

#include <algorithm>

namespace RTC {

using Clock = std::chrono::steady_clock;

// NaN fails every comparison, so the negated test below turns it into the lowest rate as well.
Clock::duration periodOf(double hz) {
  // Rates are checked where they come in; held to the range here too, as a
  // zero period would be divided by and a huge one overflow the deadline.
  if (!(hz >= config::kMinRate)) hz = config::kMinRate;
  if (hz > config::kMaxRate) hz = config::kMaxRate;
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz));
}

// With due 0 ms, period 10 ms and now 35 ms, next is 10, two whole periods fit into the remaining
// 25, and the result is 30. That cycle starts late but at once, and the following one is due at
// 40.
Clock::time_point nextDeadline(Clock::time_point due, Clock::duration period, Clock::time_point now) {
  Clock::time_point next = due + period;
  if (next > now) return next;
  // Overrun: the latest grid point not after now, so the next cycle starts
  // at once and the one after it is back on the grid.
  return next + ((now - next) / period) * period;
}

void CycleMeter::start(Clock::time_point now) {
  since_ = now;
  running_ = true;
  slots_.fill(Slot{});
}

// The slots form a ring indexed by second modulo `window`. A slot still tagged with an older
// second is restarted, so old counts need no separate clearing.
void CycleMeter::count(Clock::time_point now) {
  if (!running_) return;
  const long long second = std::chrono::duration_cast<std::chrono::seconds>(now - since_).count();
  Slot& slot = slots_[static_cast<std::size_t>(second % window)];
  if (slot.second != second) slot = Slot{second, 0};
  ++slot.cycles;
}

// Divides by the time the counted slots really cover, including the unfinished second. Were the
// window 5, then at 7.5 s the seconds 3 to 7 would count, over 4.5 s.
double CycleMeter::rate(Clock::time_point now) const {
  if (!running_) return 0;
  const double elapsed = std::chrono::duration<double>(now - since_).count();
  if (elapsed <= 0) return 0;
  const long long current = static_cast<long long>(elapsed);
  const long long first = std::max(0LL, current - window + 1);
  std::uint64_t cycles = 0;
  for (const Slot& slot : slots_)
    if (slot.second >= first && slot.second <= current) cycles += slot.cycles;
  return static_cast<double>(cycles) / (elapsed - static_cast<double>(first));
}

ExecutionContext::ExecutionContext(RTObject_impl& component, double rate, UniqueId id, std::function<void()> finished,
                                   std::function<void()> exit_asked)
    : component_(component),
      id_(id),
      finished_(std::move(finished)),
      exit_asked_(std::move(exit_asked)),
      period_(periodOf(rate)) {}

ExecutionContext::~ExecutionContext() {
  stop();
  join();
}

// The hook holds a pointer to this context, so run removes it before the thread finishes.
void ExecutionContext::hookExit() {
  implOf(component_).setExitHook([this] {
    wake();
    if (exit_asked_) exit_asked_();
  });
}

// To be called before start, because the thread reads both fields without a lock.
void ExecutionContext::waitOn(std::vector<InPortBase*> ports) {
  data_driven_ = true;
  wait_on_ = std::move(ports);
}

std::uint64_t ExecutionContext::receivedOnWaitSet() const {
  std::uint64_t total = 0;
  for (InPortBase* port : wait_on_) total += port->receivedCount();
  return total;
}

void ExecutionContext::start() {
  thread_ = std::thread([this] { run(); });
}

// An exit request sets its flag without mutex_. Taking and releasing the mutex here makes sure the
// thread is either yet to check that flag or already waiting, so the notice is not lost.
void ExecutionContext::wake() {
  { std::lock_guard<std::mutex> lock(mutex_); }
  wake_.notify_all();
}

// Returns false once stop was called; true means queued, not done. The signal's mutex is taken
// while mutex_ is held, so code that runs under the signal's mutex must not take mutex_.
bool ExecutionContext::post(Request request) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stop_) return false;
  requests_.push_back(request);
  pending_ = true;
  // A cycle waiting on its in-ports ends at once rather than holding the
  // deactivation up; it finds the request queued when it is over.
  if (request == Request::Deactivate) implOf(component_).cycle_signal.setEnding(true);
  implOf(component_).cycle_signal.poke();
  wake_.notify_all();
  return true;
}

bool ExecutionContext::activate() { return post(Request::Activate); }
bool ExecutionContext::deactivate() { return post(Request::Deactivate); }
bool ExecutionContext::reset() { return post(Request::Reset); }

// The new period applies from here on, while onRateChanged runs later on the context's own thread,
// in turn with the other requests.
void ExecutionContext::setRate(double hz) {
  std::lock_guard<std::mutex> lock(mutex_);
  period_ = periodOf(hz);
  requests_.push_back(Request::Rate);
  pending_ = true;
  implOf(component_).cycle_signal.poke();
  wake_.notify_all();
}

double ExecutionContext::rate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return 1.0 / std::chrono::duration<double>(period_).count();
}

double ExecutionContext::measuredRate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return meter_.rate(Clock::now());
}

std::uint64_t ExecutionContext::cycles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cycles_;
}

// Does not wait for the thread; join does. Ending the signal also cuts short a cycle that waits
// for records.
void ExecutionContext::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    pending_ = true;
  }
  wake_.notify_all();
  implOf(component_).cycle_signal.setEnding(true);
}

void ExecutionContext::join() {
  // A thread cannot join itself, so a call from a callback of this context passes straight
  // through.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void ExecutionContext::run() {
  RTObject_impl::Impl& impl = implOf(component_);
  impl.startup(id_);
  Clock::time_point due = Clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  // Reads the queue, so it must be called with mutex_ held.
  auto interrupted = [this] { return stop_ || !requests_.empty() || component_.exitRequested(); };
  for (;;) {
    if (stop_ || component_.exitRequested()) break;
    if (!requests_.empty()) {
      Request request = requests_.front();
      requests_.pop_front();
      // An atomic summary of the queue and stop_, which the wait for records can check without
      // mutex_.
      pending_ = stop_ || !requests_.empty();
      lock.unlock();
      switch (request) {
        case Request::Activate:
          if (impl.activate(id_) == RTC_OK) {
            // The grid restarts here, so the first cycle runs at once instead of counting as an
            // overrun from before the rest.
            due = Clock::now();
            std::lock_guard<std::mutex> hold(mutex_);
            meter_.start(due);
          }
          break;
        case Request::Deactivate:
          impl.deactivate(id_);
          {
            std::lock_guard<std::mutex> hold(mutex_);
            meter_.stop();
          }
          // Undoes the ending that the deactivate request set, as it would cut short every wait
          // after the next activation. It stays set when exit was asked for.
          impl.cycle_signal.setEnding(component_.exitRequested());
          // Rings lent to its cycles go back to their own threads while it rests.
          for (PortBase* port : component_.ports())
            if (port->inPort() != nullptr) Access::feed(*port->inPort()).release();
          break;
        case Request::Reset:
          impl.reset(id_);
          break;
        case Request::Rate:
          component_.onRateChanged(id_);
          due = Clock::now();
          break;
      }
      lock.lock();
      continue;
    }
    LifeCycleState state = impl.state();
    if (state != LifeCycleState::Active && state != LifeCycleState::Error) {
      // Idle: no timer at all until someone asks for something.
      wake_.wait(lock, interrupted);
      continue;
    }
    if (data_driven_) {
      lock.unlock();
      // A cycle for each arrival since the last cycle began, read or not.
      auto arrived = [this] { return receivedOnWaitSet() != seen_; };
      waitForRecords(impl.cycle_signal, wait_on_, due, arrived,
                     [this] { return pending_.load() || component_.exitRequested(); });
      lock.lock();
      // Checked again under the lock: a request that came during the wait goes before the cycle.
      if (interrupted()) continue;
    } else if (wake_.wait_until(lock, due, interrupted)) {
      continue;
    }
    Clock::duration period = period_;
    lock.unlock();
    // Taken before the cycle, so a record that arrives while it runs differs from seen_ and brings
    // another cycle.
    if (data_driven_) seen_ = receivedOnWaitSet();
    impl.execute(id_);
    // A data-driven cycle has no grid: its next due time is a full period after this one ended.
    due = data_driven_ ? Clock::now() + period : nextDeadline(due, period, Clock::now());
    lock.lock();
    ++cycles_;
    meter_.count(Clock::now());
  }
  lock.unlock();
  // Refused without a callback unless the component is ACTIVE, so a component that was idle or in
  // ERROR goes straight on to shutdown and finalize.
  impl.deactivate(id_);
  impl.shutdown(id_);
  impl.finalize();
  // Removed before finished_ is called, so a late exit request no longer reaches this context
  // through the hook.
  impl.setExitHook(nullptr);
  if (finished_) finished_();
}

}  // namespace RTC
