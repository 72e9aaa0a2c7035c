#include "ports/port_wait.h"

#include "base/access.h"
#include "component/cycle_signal.h"
#include "ports/ring_feed.h"

namespace RTC {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineIn(Clock::duration limit) {
  // A year stands for "no limit": no wait reaches it, and no sum overflows.
  const Clock::duration most = std::chrono::hours(24 * 366);
  return Clock::now() + std::max(Clock::duration::zero(), std::min(limit, most));
}

bool waitForRecords(CycleSignal& signal, const std::vector<InPortBase*>& ports, Clock::time_point deadline,
                    const std::function<bool()>& ready, const std::function<bool()>& stop) {
  // One ring among the ports is read by the waiting thread itself: records
  // of the others come by calls, which wake it through the signal. With
  // several rings, their own threads store the records and tell the signal.
  InPortBase* fed = nullptr;
  std::size_t rings = 0;
  for (InPortBase* port : ports) {
    const std::size_t here = Access::feed(*port).rings();
    if (here > 0) fed = port;
    rings += here;
  }
  if (rings == 1) {
    InPortBase& port = *fed;
    RingFeed::Wait wait{[&port](const unsigned char* data, std::size_t size) { port.receive(data, size); },
                        [&port] { return Access::room(port); }, ready, stop, deadline};
    switch (Access::feed(port).waitOnRing(signal, wait)) {
      case RingFeed::Outcome::Ready:
        return true;
      case RingFeed::Outcome::NotReady:
        return ready();
      case RingFeed::Outcome::Unfit:
        break;
    }
  } else {
    for (InPortBase* port : ports) Access::feed(*port).release();
  }
  const Clock::time_point now = Clock::now();
  if (now >= deadline) return ready();
  signal.waitFor(deadline - now, [&] { return ready() || stop(); });
  return ready();
}

}  // namespace RTC
