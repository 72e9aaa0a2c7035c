// Reads a file as a batch of records in Any (one byte: 1 little endian;
// then the CDR of a sequence of Any), as the broker would unmarshal a
// batch that carried TypeCodes, and says what omniORB made of it. On
// typecode_crash.cdr omniORB 4.2 crashes inside TypeCode unmarshalling.
// The layer's ports no longer take such batches: records are bytes.
//   read_batch tests/fuzz/records/omniorb/typecode_crash.cdr
#include <omniORB4/CORBA.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_batch FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in || bytes.empty()) {
    std::fprintf(stderr, "read_batch: cannot read %s\n", argv[1]);
    return 1;
  }
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
  cdrMemoryStream stream;
  stream.put_octet_array(reinterpret_cast<const CORBA::Octet*>(bytes.data()) + 1, static_cast<int>(bytes.size() - 1));
  stream.rewindInputPtr();
  stream.setByteSwapFlag(bytes[0] & 1);
  CORBA::ULong count = 0;
  try {
    count <<= stream;
    for (CORBA::ULong i = 0; i < count; ++i) {
      CORBA::Any record;
      record <<= stream;
    }
  } catch (const CORBA::SystemException& e) {
    std::printf("refused: %s\n", e._name());
    return 0;
  }
  std::printf("%u records\n", static_cast<unsigned>(count));
  return 0;
}
