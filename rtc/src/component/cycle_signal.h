// What a cycle that waits inside onExecute wakes on: a record arriving at
// one of the component's in-ports, or a request that should end the cycle
// (deactivation, exit, the program's end).
#ifndef RTC_SRC_CYCLE_SIGNAL_H
#define RTC_SRC_CYCLE_SIGNAL_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace RTC {

class CycleSignal {
 public:
  // A record was stored in one of the component's in-ports.
  void arrived();
  // Whether the running cycle is asked to end; a waiting cycle wakes at once.
  void setEnding(bool ending);
  // Waits until `ready` holds, `limit` has passed or the cycle is asked to
  // end; returns what `ready` says then.
  bool waitFor(std::chrono::steady_clock::duration limit, const std::function<bool()>& ready);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ending_ = false;
};

}  // namespace RTC

#endif
