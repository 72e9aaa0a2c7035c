// An in-port's data sink as every transport feeds it: the bytes of each
// record handed to an in-port of each record type. A port stores only
// bytes that decode as exactly one record of its type; all else is
// refused and counted, never stored, and receive never throws.
//
// Input: records one after another, each a byte n and n bytes of record
// (a CDR encapsulation, byte-order octet first), at whatever address the
// input puts them. records/make_seeds.cpp writes the seeds.
#include "require.h"

#include <rtc/InPort.h>
#include <rtc/NullBuffer.h>

#include <NavData.hh>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

// One in-port and the checks on each record offered to it.
template <class T, template <class> class Buffer = RTC::RingBuffer>
class Sink {
 public:
  Sink() : port_("in", bound_) {}

  void offer(const std::uint8_t* data, std::size_t size) {
    const std::uint64_t refused = port_.refusedCount();
    const bool taken = port_.receive(data, size);
    if (taken) {
      require(port_.isNew(), "a stored record is not new");
      require(port_.read(), "a stored record cannot be read");
      require(!port_.isNew(), "a read record is still new");
      // These types have one size whatever their values: a record taken
      // whole is as long as the port's own encoding of it.
      const auto again = RTC::RecordBytes::encode(bound_);
      if (again->size() != size) {
        std::fprintf(stderr, "took %zu bytes as a record of %zu\n", size, again->size());
        require(false, "bytes that are not one record were stored");
      }
    } else {
      require(port_.refusedCount() == refused + 1, "a refused record was not counted");
      require(!port_.isNew(), "a refused record left something new");
    }
  }

 private:
  T bound_{};
  RTC::InPort<T, Buffer> port_;
};

struct Sinks {
  Sink<gpsdata> fixes;
  Sink<targetdata, RTC::NullBuffer> targets;
  Sink<caldata> courses;
  Sink<RTC::TimedLong> orders;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Sinks* sinks = new Sinks;  // kept across inputs, as a port lives on

  std::size_t at = 0;
  while (at < size) {
    const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
    const std::uint8_t* record = data + at + 1;
    at += 1 + length;
    sinks->fixes.offer(record, length);
    sinks->targets.offer(record, length);
    sinks->courses.offer(record, length);
    sinks->orders.offer(record, length);
  }
  return 0;
}
