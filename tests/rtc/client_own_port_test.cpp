// A port of a program's own, as rtc-ctl and the test kit serve it, joined
// through its connect.
#include <rtc/client/own_port.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

using rtc_client::OwnPort;

namespace {

const OwnPort::Type kType{"TimedLong", "IDL:RTC/TimedLong:1.0", {}};

struct Received {
  std::mutex mutex;
  std::vector<std::string> bytes;  // one per record
  OwnPort::Sink sink() {
    return [this](const std::string&, const RTC::Remote::Record* record) {
      if (record == nullptr) return;
      std::lock_guard<std::mutex> lock(mutex);
      bytes.emplace_back(reinterpret_cast<const char*>(record->get_buffer()), record->length());
    };
  }
};

}  // namespace

TEST(OwnPort, AWriterJoinsAReaderAndItsRecordsArrive) {
  Received received;
  OwnPort reader("rtc-test", "reader", kType, received.sink());
  OwnPort writer("rtc-test", "writer", kType);
  RTC::Remote::ConnectorProfile_var c = writer.ref()->connect(reader.ref());
  const std::string me = "rtc-test." + std::to_string(::getpid()) + ":writer";
  EXPECT_EQ(me, c->out_name.in());
  RTC::Remote::ConnectorList_var held = reader.ref()->get_connectors();
  ASSERT_EQ(1u, held->length());
  EXPECT_STREQ(c->id.in(), held[0].id.in());

  RTC::Remote::RecordList records;
  records.length(1);
  records[0].length(3);
  for (CORBA::ULong i = 0; i < 3; ++i) records[0][i] = static_cast<CORBA::Octet>('a' + i);
  EXPECT_EQ(0u, reader.ref()->put(c->id.in(), 1, records));
  EXPECT_EQ(std::vector<std::string>{"abc"}, received.bytes);

  writer.ref()->disconnect(c->id.in());
  RTC::Remote::ConnectorList_var left = reader.ref()->get_connectors();
  EXPECT_EQ(0u, left->length());
}
