// A port of a program's own, as rtc-ctl and the test kit serve it: joined
// through its connect and held to the layer's bounds like the layer's ports.
#include <rtc/client/own_port.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

using rtc_client::OwnPort;

namespace {

// Both ends in these tests are built with this one type, so a refusal seen here does not come from
// types that differ.
const OwnPort::Type kType{"TimedLong", "IDL:RTC/TimedLong:1.0", {}};

// Runs the call and gives the reason of the Failure it throws. Another kind of exception passes
// through and fails the test.
std::string reasonOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const RTC::Remote::Failure& e) {
    return e.reason.in();
  }
  // An empty reason means the call went through. The tests search it for words, find none, and so
  // fail where a refusal was due.
  return "";
}

// Keeps what a reader's sink is handed. The sink holds a pointer to this object, so a test
// declares it before the port and it outlives the port.
struct Received {
  std::mutex mutex;
  std::vector<std::string> bytes;  // one per record
  OwnPort::Sink sink() {
    return [this](const std::string&, const RTC::Remote::Record* record) {
      // The record may be null; such a call adds nothing and must return before the length is
      // read.
      if (record == nullptr) return;
      std::lock_guard<std::mutex> lock(mutex);
      // Built from pointer and length, so a zero byte inside a record does not end it.
      bytes.emplace_back(reinterpret_cast<const char*>(record->get_buffer()), record->length());
    };
  }
};

// A connector within the bounds, which a test then spoils in one place. The string fields copy
// what they are assigned from a const char*, so the argument may be a temporary.
RTC::Remote::ConnectorProfile connector(const std::string& id) {
  RTC::Remote::ConnectorProfile c;
  c.id = id.c_str();
  c.out_name = "Peer0:out";
  c.in_name = "rtc-test:reader";
  return c;
}

}  // namespace

TEST(OwnPort, AWriterJoinsAReaderAndItsRecordsArrive) {
  Received received;
  OwnPort reader("rtc-test", "reader", kType, received.sink());
  OwnPort writer("rtc-test", "writer", kType);
  RTC::Remote::ConnectorProfile_var c = writer.ref()->connect(reader.ref());
  // The instance name gets the process id added: in process 4242 the writer is
  // "rtc-test.4242:writer".
  const std::string me = "rtc-test." + std::to_string(::getpid()) + ":writer";
  EXPECT_EQ(me, c->out_name.in());
  RTC::Remote::ConnectorList_var held = reader.ref()->get_connectors();
  // ASSERT, because the next line reads element 0, which an empty list does not have.
  ASSERT_EQ(1u, held->length());
  EXPECT_STREQ(c->id.in(), held[0].id.in());

  RTC::Remote::RecordList records;
  records.length(1);
  records[0].length(3);
  for (CORBA::ULong i = 0; i < 3; ++i) records[0][i] = static_cast<CORBA::Octet>('a' + i);
  // Put straight to the reader under the id that connect gave, not sent through the writer. The
  // bytes are checked right after, so the sink has to have run before put returns.
  EXPECT_EQ(0u, reader.ref()->put(c->id.in(), 1, records));
  EXPECT_EQ(std::vector<std::string>{"abc"}, received.bytes);

  // Asked of the writer only, yet the reader must drop the connector too.
  writer.ref()->disconnect(c->id.in());
  RTC::Remote::ConnectorList_var left = reader.ref()->get_connectors();
  EXPECT_EQ(0u, left->length());
}

TEST(OwnPort, AReaderRefusesAConnectorPastTheLayersBounds) {
  Received received;
  OwnPort reader("rtc-test", "reader", kType, received.sink());
  const std::string long_name(300, 'x');
  struct Case {
    const char* legend;
    RTC::Remote::ConnectorProfile connector;
    std::string why;
  };
  std::vector<Case> cases;
  cases.push_back({"a long id", connector(std::string(257, 'i')), "the connector id"});
  cases.push_back({"a long out-port name", connector("c1"), "the out-port's name"});
  // 300 + 1 + 300 = 601 characters. Each change goes through back() to the case just added, as a
  // reference kept across push_back could dangle.
  cases.back().connector.out_name = (long_name + ":" + long_name).c_str();
  cases.push_back({"too many properties", connector("c2"), "9 properties, more than 8"});
  // Nine properties with nothing set in them: the count alone, one above 8, must be enough for the
  // refusal.
  cases.back().connector.properties.length(9);
  cases.push_back({"a long property value", connector("c3"), "a connector property's value"});
  cases.back().connector.properties.length(1);
  cases.back().connector.properties[0].name = "dataport.dataflow_type";
  cases.back().connector.properties[0].value = long_name.c_str();
  for (const Case& c : cases) {
    const std::string why = reasonOf([&] { reader.ref()->attach(c.connector); });
    EXPECT_NE(std::string::npos, why.find("cannot attach rtc-test.")) << c.legend << ": " << why;
    EXPECT_NE(std::string::npos, why.find(c.why)) << c.legend << ": " << why;
    // The overlong strings have 257, 601 and 300 characters, so a reason under 200 cannot hold one
    // of them whole.
    EXPECT_LT(why.size(), 200u) << c.legend << ": the reason repeats what was handed in";
  }
  RTC::Remote::ConnectorList_var held = reader.ref()->get_connectors();
  EXPECT_EQ(0u, held->length());

  // What fits is held.
  reader.ref()->attach(connector("fits"));
  held = reader.ref()->get_connectors();
  // Exactly one: the four refused connectors left nothing behind, and the refusals did not stop
  // the reader from taking a good one.
  EXPECT_EQ(1u, held->length());
}

TEST(OwnPort, NamesAnOverlongConnectorIdWithoutRepeatingIt) {
  Received received;
  OwnPort reader("rtc-test", "reader", kType, received.sink());
  const std::string id(100000, 'i');
  const RTC::Remote::RecordList none;
  // Both calls are made before the loop body starts, each with an id that was never attached. The
  // reason must still speak of the id's length.
  for (const std::string& why : {reasonOf([&] { reader.ref()->put(id.c_str(), 1, none); }),
                                 reasonOf([&] { reader.ref()->disconnect(id.c_str()); })}) {
    EXPECT_NE(std::string::npos, why.find("the connector id")) << why;
    EXPECT_LT(why.size(), 200u);
  }
}

TEST(OwnPort, AWriterRefusesAPeerWhoseProfileIsPastTheBounds) {
  Received received;
  OwnPort reader("rtc-test", std::string(300, 'r'), kType, received.sink());
  OwnPort writer("rtc-test", "writer", kType);
  // Here the overlong name is the reader's own, 300 characters, and the writer meets it only on
  // connecting. It must refuse before the reader holds anything.
  const std::string why = reasonOf([&] { RTC::Remote::ConnectorProfile_var c = writer.ref()->connect(reader.ref()); });
  EXPECT_NE(std::string::npos, why.find("cannot connect rtc-test.")) << why;
  EXPECT_NE(std::string::npos, why.find("the peer's port name")) << why;
  RTC::Remote::ConnectorList_var held = reader.ref()->get_connectors();
  EXPECT_EQ(0u, held->length());
}
