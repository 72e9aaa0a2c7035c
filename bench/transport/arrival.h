// Latency is taken where a record arrives in the in-port, not in a
// component's cycle: the bench's in-ports use this buffer, which tells the
// process of each record as the port stores it (under the port's lock, in
// the thread that delivered it).
#ifndef BENCH_ARRIVAL_H
#define BENCH_ARRIVAL_H

#include <NavData.hh>
#include <rtc/InPort.h>
#include <rtc/RingBuffer.h>

#include <atomic>

namespace bench {

// One per process: each bench process has one in-port that measures.
using ArrivalHook = void (*)(const gpsdata& record);
inline std::atomic<ArrivalHook> arrival_hook{nullptr};

template <class T>
class ArrivalBuffer : public RTC::RingBuffer<T> {
 public:
  using RTC::RingBuffer<T>::RingBuffer;
  void put(const T& value) {
    RTC::RingBuffer<T>::put(value);
    if (const ArrivalHook hook = arrival_hook.load(std::memory_order_acquire)) hook(value);
  }
};

// The bench's in-port of gpsdata.
using ArrivalPort = RTC::InPort<gpsdata, ArrivalBuffer>;

// Records with this state are pings: a reader sends them straight back.
constexpr char kPing = 'P';

}  // namespace bench

#endif
