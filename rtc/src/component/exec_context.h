// One execution context: the thread that runs a component's cycles on a
// fixed grid of absolute deadlines (periodic) or as records arrive and at
// the rate when none do (data-driven), and takes requests for activation,
// deactivation, reset, rate and exit between two cycles.
#ifndef RTC_SRC_EXEC_CONTEXT_H
#define RTC_SRC_EXEC_CONTEXT_H

#include <rtc/RTObject.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace RTC {

// Cycles per second as they ran, over the last minute of activity (since
// activation when that is shorter): a component whose cycles sleep
// (Waycalc's last five seconds) runs far below its configured rate.
class CycleMeter {
 public:
  void start(std::chrono::steady_clock::time_point now);  // at activation
  void stop() { running_ = false; }                       // at deactivation
  void count(std::chrono::steady_clock::time_point now);  // a cycle ended
  double rate(std::chrono::steady_clock::time_point now) const;

 private:
  static constexpr long long window = 60;  // seconds, one slot each
  std::chrono::steady_clock::time_point since_{};
  bool running_ = false;
  struct Slot {
    long long second = -1;  // since `since_`
    std::uint64_t cycles = 0;
  };
  std::array<Slot, window> slots_{};
};

class ExecutionContext {
 public:
  // `finished` is called in the context's thread after the component has
  // been finalised (exit or shutdown); `exit_asked` in the thread that asks
  // the component to exit, at once, while a cycle may still run.
  ExecutionContext(RTObject_impl& component, double rate, UniqueId id, std::function<void()> finished,
                   std::function<void()> exit_asked = {});
  ~ExecutionContext();  // joins the thread
  ExecutionContext(const ExecutionContext&) = delete;
  ExecutionContext& operator=(const ExecutionContext&) = delete;

  // The hook an exit() calls, set before start() and outside the manager's
  // lock: the hook takes that lock itself.
  void hookExit();
  // Data-driven: a cycle runs as soon as one of `ports` has a record
  // unread, and one period after the last when none comes. Set before start().
  void waitOn(std::vector<InPortBase*> ports);
  void start();
  // Requests; each takes effect between two cycles. False when the state
  // does not allow it (e.g. activate while ACTIVE).
  bool activate();
  bool deactivate();
  bool reset();
  void setRate(double hz);
  double rate() const;
  // Deactivates, shuts down and finalises the component, then the thread ends.
  void stop();
  void join();
  // Cycles run so far (for measurements).
  std::uint64_t cycles() const;
  // Cycles per second over the last minute while active, else 0.
  double measuredRate() const;

 private:
  enum class Request { Activate, Deactivate, Reset, Rate };
  bool post(Request request);
  void run();
  void wake();

  RTObject_impl& component_;
  UniqueId id_;
  std::function<void()> finished_;
  std::function<void()> exit_asked_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::chrono::steady_clock::duration period_;
  std::deque<Request> requests_;
  bool stop_ = false;
  // A request or the stop is waiting; read without the lock by a wait on records.
  std::atomic<bool> pending_{false};
  bool data_driven_ = false;
  std::vector<InPortBase*> wait_on_;
  std::uint64_t seen_ = 0;  // records the wait set had received when the last cycle began
  std::uint64_t receivedOnWaitSet() const;
  std::uint64_t cycles_ = 0;
  CycleMeter meter_;
  std::thread thread_;
};

std::chrono::steady_clock::duration periodOf(double hz);

// The next deadline after a cycle that was due at `due` and ended at `now`:
// one period later on the grid; after an overrun, at once (`now`), and the
// grid resumes from there without catching up the missed cycles.
std::chrono::steady_clock::time_point nextDeadline(std::chrono::steady_clock::time_point due,
                                                   std::chrono::steady_clock::duration period,
                                                   std::chrono::steady_clock::time_point now);

}  // namespace RTC

#endif
