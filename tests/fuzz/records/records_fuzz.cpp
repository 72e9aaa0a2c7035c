// The layer's extraction of records, as an in-port's data sink gets them:
// each record handed to an in-port of each record type. A port stores only
// records of its own type; all else is refused and counted, never stored,
// and receive never throws.
//
// Input: records one after another, each a byte that chooses its type from
// record_types.h, a byte n, and n bytes of value in CDR (little endian, as
// it follows the marshalled type). records/make_seeds.cpp writes the seeds.
//
// The types come from a fixed list rather than from the input: omniORB
// itself crashes on some malformed type codes before any port sees the
// record (see the fuzz README).
#include "records/record_types.h"
#include "require.h"

#include <rtc/InPort.h>
#include <rtc/NullBuffer.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// One in-port and the records it has taken, with the checks on each Any.
template <class T, template <class> class Buffer = RTC::RingBuffer>
class Sink {
 public:
  Sink() : port_("in", bound_) {
    CORBA::Any zero;
    zero <<= T();
    type_ = zero.type();
  }

  void offer(const CORBA::Any& record) {
    CORBA::TypeCode_var type = record.type();
    bool own = type->equivalent(type_);
    std::uint64_t refused = port_.refusedCount();
    bool taken = false;
    try {
      taken = port_.receive(record);
    } catch (const CORBA::SystemException& e) {
      std::fprintf(stderr, "receive threw %s (minor %lu) on a record of type '%s'\n", e._name(),
                   static_cast<unsigned long>(e.minor()), type->id());
      require(false, "receive threw instead of refusing");
    }
    if (taken) {
      require(own, "a record of another type was stored");
      require(same_layout(type, type_), "a record of another layout was stored under the port's type name");
      require(port_.isNew(), "a stored record is not new");
      require(port_.read(), "a stored record cannot be read");
      require(!port_.isNew(), "a read record is still new");
    } else {
      require(port_.refusedCount() == refused + 1, "a refused record was not counted");
      require(!port_.isNew(), "a refused record left something new");
    }
  }

 private:
  T bound_{};
  RTC::InPort<T, Buffer> port_;
  CORBA::TypeCode_var type_;
};

struct Sinks {
  Sink<gpsdata> fixes;
  Sink<targetdata, RTC::NullBuffer> targets;
  Sink<caldata> courses;
  Sink<RTC::TimedLong> orders;
};

}  // namespace

CORBA::ORB_ptr orb_ = nullptr;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  orb_ = CORBA::ORB_init(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<CORBA::TypeCode_var> types = record_types(orb_);
  static Sinks* sinks = new Sinks;  // kept across inputs, as a port lives on

  std::size_t at = 0;
  while (at + 2 <= size) {
    CORBA::TypeCode_ptr type = types[data[at] % types.size()];
    std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
    const std::uint8_t* value = data + at + 2;
    at += 2 + length;

    cdrMemoryStream stream;
    CORBA::TypeCode::marshalTypeCode(type, stream);
    stream.put_octet_array(value, static_cast<int>(length));
    stream.rewindInputPtr();
    CORBA::Any record;
    try {
      record <<= stream;
    } catch (const CORBA::SystemException&) {
      continue;  // a value too short for its type: the broker refuses it
    }
    sinks->fixes.offer(record);
    sinks->targets.offer(record);
    sinks->courses.offer(record);
    sinks->orders.offer(record);
  }
  return 0;
}
