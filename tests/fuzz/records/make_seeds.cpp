// Writes the seeds of records_fuzz into the folder given: the system's
// records as ports send them, and a mix with records that are no record of
// any port (values inside an Any, their TypeCode first), in the fuzzer's
// input form.
//   records_seeds tests/fuzz/records/corpus
#include "records/record_types.h"

#include <rtc/Record.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// One record as the fuzzer reads it: its length, then its bytes.
std::string entry(const unsigned char* data, std::size_t size) {
  return std::string(1, static_cast<char>(size)) + std::string(reinterpret_cast<const char*>(data), size);
}

template <class T>
std::string entry(const T& record) {
  const auto bytes = RTC::RecordBytes::encode(record);
  return entry(bytes->data(), bytes->size());
}

// A value of the given type inside an Any, as records once travelled.
std::string anyEntry(CORBA::TypeCode_ptr type, const std::string& value) {
  RTC::RecordStream stream;
  CORBA::TypeCode::marshalTypeCode(type, stream);
  stream.put_octet_array(reinterpret_cast<const CORBA::Octet*>(value.data()), static_cast<int>(value.size()));
  return entry(static_cast<const unsigned char*>(stream.bufPtr()), stream.bufSize());
}

bool writeSeed(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) {
    std::fprintf(stderr, "records_seeds: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: records_seeds FOLDER\n");
    return 2;
  }
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
  std::string dir = argv[1];

  gpsdata fix{};
  fix.data.state = 'A';
  fix.data.north = 35.652057;
  fix.data.east = 139.761315;
  fix.data.angle = 123.45;
  targetdata aim{};
  aim.data.north = 35.6581;
  aim.data.east = 139.7414;
  caldata course{};
  course.data.d_target = 1840.5;
  course.data.turn_angle = 37.25;
  course.data.direction = 'R';
  RTC::TimedLong order{};
  order.data = 1;

  const std::vector<CORBA::TypeCode_var> types = recordTypes(orb);
  const std::string order_value = entry(order).substr(2);  // past the length and byte-order octet
  bool ok = writeSeed(dir + "/fix", entry(fix)) && writeSeed(dir + "/target", entry(aim)) &&
            writeSeed(dir + "/course", entry(course)) && writeSeed(dir + "/order", entry(order)) &&
            writeSeed(dir + "/mixed", entry(order) + anyEntry(types[9], order_value) + entry(fix.data) +
                                          anyEntry(types[13], order_value) + entry(fix));
  orb->destroy();
  return ok ? 0 : 1;
}
