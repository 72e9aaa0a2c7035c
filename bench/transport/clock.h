// One clock for both processes: CLOCK_MONOTONIC is shared by every process
// of the machine, so a sender's time stamp can be read by the receiver.
#ifndef BENCH_CLOCK_H
#define BENCH_CLOCK_H

#include <BasicDataType.hh>

#include <time.h>

#include <chrono>

namespace bench {

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline RTC::Time stamp() {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  RTC::Time t;
  t.sec = static_cast<CORBA::ULong>(ns / 1000000000);
  t.nsec = static_cast<CORBA::ULong>(ns % 1000000000);
  return t;
}

inline double seconds(const RTC::Time& t) { return t.sec + t.nsec * 1e-9; }

// CPU time of every thread of this process, from the scheduler's accounts.
inline double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace bench

#endif
