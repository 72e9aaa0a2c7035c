// Writes the seeds of records_fuzz into the folder given: the system's
// records, and a batch of mixed ones, in the fuzzer's input form.
//   records_seeds tests/fuzz/records/corpus
#include "records/record_types.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// One record as the fuzzer reads it: its type's number, the length of its
// value and the value, as it follows the marshalled type code.
template <class T>
std::string entry(unsigned char type, const T& record) {
  CORBA::Any any;
  any <<= record;
  cdrMemoryStream whole, type_only;
  any >>= whole;
  CORBA::TypeCode_var tc = any.type();
  CORBA::TypeCode::marshalTypeCode(tc, type_only);
  std::string value(static_cast<const char*>(whole.bufPtr()) + type_only.bufSize(),
                    whole.bufSize() - type_only.bufSize());
  return std::string(1, static_cast<char>(type)) + static_cast<char>(value.size()) + value;
}

bool write_seed(const std::string& path, const std::string& bytes) {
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

  bool ok = write_seed(dir + "/fix", entry(0, fix)) && write_seed(dir + "/target", entry(1, aim)) &&
            write_seed(dir + "/course", entry(2, course)) && write_seed(dir + "/order", entry(3, order)) &&
            write_seed(dir + "/mixed",
                       entry(3, order) + entry(7, "no record") + entry(9, order) + entry(5, fix.data) + entry(0, fix));
  orb->destroy();
  return ok ? 0 : 1;
}
