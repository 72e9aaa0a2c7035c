// In-process ports: the reading rule, refusal of foreign records, taps, and
// a component driven through its life cycle.
#include <rtc/rtc.h>
#include <rtc/testing.h>

#include <BasicDataType.hh>
#include <NavData.hh>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// A component in the shape every component of the system has.
class Echo : public RTC::DataFlowComponentBase {
 public:
  explicit Echo(RTC::Manager* manager)
      : RTC::DataFlowComponentBase(manager), m_inIn("in", m_in), m_targetIn("in", m_target), m_outOut("out", m_out) {
    registerPort(*(new RTC::DataInPort("in", m_inIn)));
    registerPort(*(new RTC::DataInPort("in", m_targetIn)));
    registerPort(*(new RTC::DataOutPort("out", m_outOut)));
  }
  RTC::ReturnCode_t onInitialize() override {
    ++initialized;
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    ++cycles;
    if (m_inIn.isNew()) {
      m_inIn.read();
      m_out.data = m_in.data * 10;
      m_outOut.write();
    }
    m_targetIn.read();
    if (m_in.data < 0) exit();
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onFinalize() override {
    ++finalized;
    return RTC::RTC_OK;
  }

  RTC::TimedLong m_in;
  RTC::InPort<RTC::TimedLong> m_inIn;
  targetdata m_target;
  RTC::InPort<targetdata, RTC::NullBuffer> m_targetIn;
  RTC::TimedLong m_out;
  RTC::OutPort<RTC::TimedLong> m_outOut;
  int initialized = 0, cycles = 0, finalized = 0;
};

RTC::TimedLong order(long value) {
  RTC::TimedLong record;
  record.tm.sec = 0;
  record.tm.nsec = 0;
  record.data = value;
  return record;
}

// Hands a record to a port as its bytes, as a transport does.
template <class Port, class T>
bool give(Port& port, const T& record) {
  const auto bytes = RTC::RecordBytes::encode(record);
  return port.receive(bytes->data(), bytes->size());
}

std::vector<unsigned char> bytesOf(const std::shared_ptr<const RTC::RecordBytes>& record) {
  return std::vector<unsigned char>(record->data(), record->data() + record->size());
}

TEST(InPort, ReadsOnlyTheNewestEntryAndMarksItRead) {
  RTC::TimedLong bound = order(0);
  RTC::InPort<RTC::TimedLong> port("in", bound);
  EXPECT_FALSE(port.isNew());
  EXPECT_FALSE(port.read());  // nothing yet: the bound record is left alone
  EXPECT_EQ(bound.data, 0);
  ASSERT_TRUE(give(port, order(1)));
  ASSERT_TRUE(give(port, order(2)));
  EXPECT_TRUE(port.isNew());
  EXPECT_TRUE(port.read());
  EXPECT_EQ(bound.data, 2);
  EXPECT_FALSE(port.isNew());
  EXPECT_EQ(port.receivedCount(), 2u);
}

// Bytes that are not exactly one record of the port's type: each refused
// and counted, nothing stored, the bound record left alone.
TEST(InPort, RefusesAndCountsBytesThatAreNotOneRecordOfItsType) {
  gpsdata fix{};
  fix.data.state = 'A';
  const std::vector<unsigned char> good = bytesOf(RTC::RecordBytes::encode(order(9)));
  std::vector<unsigned char> truncated = good, longer = good, bad_order = good;
  truncated.pop_back();
  // One more member after ours, as a longer layout under our type's name
  // would send it: read in part it would pass for ours.
  RTC::RecordStream extended;
  order(9) >>= extended;
  CORBA::Long(7) >>= extended;
  longer.push_back(0);
  bad_order[0] = 7;  // the byte-order octet is 0 or 1
  // A record as the layer sent it before: an Any, its TypeCode first.
  CORBA::Any any;
  any <<= order(9);
  RTC::RecordStream with_typecode;
  any >>= with_typecode;
  struct Case {
    const char* legend;
    std::vector<unsigned char> bytes;
  };
  const Case cases[] = {
      {"a record of another type", bytesOf(RTC::RecordBytes::encode(fix))},
      {"nothing", {}},
      {"one byte short", truncated},
      {"one byte over", longer},
      {"a longer layout under the same name",
       std::vector<unsigned char>(static_cast<const unsigned char*>(extended.bufPtr()),
                                  static_cast<const unsigned char*>(extended.bufPtr()) + extended.bufSize())},
      {"the record inside an Any, with its TypeCode",
       std::vector<unsigned char>(static_cast<const unsigned char*>(with_typecode.bufPtr()),
                                  static_cast<const unsigned char*>(with_typecode.bufPtr()) + with_typecode.bufSize())},
  };
  RTC::TimedLong bound = order(7);
  RTC::InPort<RTC::TimedLong> port("in", bound);
  std::uint64_t refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    EXPECT_FALSE(port.receive(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(port.refusedCount(), ++refused);
  }
  EXPECT_FALSE(port.receive(nullptr, 12));
  EXPECT_EQ(port.refusedCount(), refused + 1);
  EXPECT_EQ(port.receivedCount(), 0u);
  EXPECT_FALSE(port.isNew());
  EXPECT_FALSE(port.read());
  EXPECT_EQ(bound.data, 7);
  // The same bytes whole are taken.
  EXPECT_TRUE(port.receive(good.data(), good.size()));
  EXPECT_TRUE(port.read());
  EXPECT_EQ(bound.data, 9);
}

TEST(InPort, ReadsRecordsOfEitherByteOrderAndAtAnyAddress) {
  RTC::TimedLong bound = order(0);
  RTC::InPort<RTC::TimedLong> port("in", bound);
  // Big endian: order octet 0, padding to 4, then sec, nsec and data.
  const unsigned char big[] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0xff, 0xff, 0xff, 0xfd};
  ASSERT_TRUE(port.receive(big, sizeof big));
  ASSERT_TRUE(port.read());
  EXPECT_EQ(bound.tm.sec, 1u);
  EXPECT_EQ(bound.tm.nsec, 2u);
  EXPECT_EQ(bound.data, -3);
  // A ring or a socket may hand bytes at any address.
  const std::vector<unsigned char> good = bytesOf(RTC::RecordBytes::encode(order(41)));
  std::vector<unsigned char> shifted(good.size() + 1);
  std::copy(good.begin(), good.end(), shifted.begin() + 1);
  ASSERT_TRUE(port.receive(shifted.data() + 1, good.size()));
  ASSERT_TRUE(port.read());
  EXPECT_EQ(bound.data, 41);
}

TEST(InPort, NullBufferReadsZeroBeforeAnyWriteAndTheLastValueAfter) {
  targetdata bound{};
  bound.data.north = 99;  // read() must overwrite it with the zero record
  RTC::InPort<targetdata, RTC::NullBuffer> port("in", bound);
  EXPECT_TRUE(port.read());
  EXPECT_EQ(bound.data.north, 0.0);
  EXPECT_EQ(bound.data.east, 0.0);
  targetdata target{};
  target.data.north = 35.5;
  target.data.east = 139.25;
  ASSERT_TRUE(give(port, target));
  EXPECT_TRUE(port.read());
  EXPECT_TRUE(port.read());  // still there
  EXPECT_EQ(bound.data.north, 35.5);
  EXPECT_EQ(bound.data.east, 139.25);
}

TEST(Port, TypeNamesComeFromTheTypeCode) {
  struct Case {
    RTC::DataTypeInfo info;
    const char* name;
    const char* id;
  } cases[] = {
      {RTC::dataTypeOf<RTC::TimedLong>(), "TimedLong", "IDL:RTC/TimedLong:1.0"},
      {RTC::dataTypeOf<gpsdata>(), "gpsdata", "IDL:gpsdata:1.0"},
      {RTC::dataTypeOf<targetdata>(), "targetdata", "IDL:targetdata:1.0"},
      {RTC::dataTypeOf<caldata>(), "caldata", "IDL:caldata:1.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.info.name, c.name);
    EXPECT_EQ(c.info.repository_id, c.id);
  }
}

TEST(Driver, RunsTheCycleWithRecordsFedInAndOutputObserved) {
  Echo echo(RTC::testing::localManager());
  RTC::testing::Driver driver(echo);
  RTC::testing::Recorder<RTC::TimedLong> out(echo, 2);
  ASSERT_EQ(driver.initialize(), RTC::RTC_OK);
  EXPECT_EQ(echo.initialized, 1);
  EXPECT_EQ(driver.execute(), RTC::PRECONDITION_NOT_MET);  // not active yet
  ASSERT_EQ(driver.activate(), RTC::RTC_OK);
  EXPECT_TRUE(RTC::testing::deliver(echo, 0, order(3)));
  EXPECT_TRUE(RTC::testing::deliver(echo, 0, order(4)));
  EXPECT_FALSE(RTC::testing::deliver(echo, 0, gpsdata{}));  // wrong type for port 0
  driver.execute(3);
  EXPECT_EQ(echo.cycles, 3);
  ASSERT_EQ(out.size(), 1u);  // the newest only, and only once
  EXPECT_EQ(out.records()[0].data, 40);
  EXPECT_EQ(echo.ports()[0]->inPort()->refusedCount(), 1u);
}

TEST(Driver, StopsAtExitAndFinalisesOnce) {
  auto echo = std::make_unique<Echo>(RTC::testing::localManager());
  {
    RTC::testing::Driver driver(*echo);
    driver.initialize();
    driver.activate();
    RTC::testing::deliver(*echo, 0, order(-1));
    driver.execute(5);
    EXPECT_TRUE(driver.exited());
    EXPECT_EQ(echo->cycles, 1);
  }
  EXPECT_EQ(echo->finalized, 1);
}

// A servant that says when it is deleted.
template <class Servant>
class Counted : public Servant {
 public:
  template <class Port>
  Counted(const char* name, Port& port, int& deleted) : Servant(name, port), deleted_(deleted) {}
  ~Counted() override { ++deleted_; }

 private:
  int& deleted_;
};

// One port handed over as a unique_ptr, one in the frame's form.
class Owner : public RTC::DataFlowComponentBase {
 public:
  Owner(RTC::Manager* manager, int& deleted)
      : RTC::DataFlowComponentBase(manager), m_inIn("in", m_in), m_outOut("out", m_out) {
    registerPort(std::make_unique<Counted<RTC::DataInPort>>("in", m_inIn, deleted));
    registerPort(*(new Counted<RTC::DataOutPort>("out", m_outOut, deleted)));
  }
  RTC::TimedLong m_in;
  RTC::InPort<RTC::TimedLong> m_inIn;
  RTC::TimedLong m_out;
  RTC::OutPort<RTC::TimedLong> m_outOut;
};

TEST(Component, OwnsItsPortsInEitherFormAndDeletesThemWithItself) {
  int deleted = 0;
  auto owner = std::make_unique<Owner>(RTC::testing::localManager(), deleted);
  std::vector<std::string> names;
  for (const RTC::PortBase* port : owner->ports()) names.push_back(port->name());
  EXPECT_EQ(names, (std::vector<std::string>{"in", "out"}));
  EXPECT_EQ(deleted, 0);
  // A port registered so is reached as any other.
  EXPECT_TRUE(RTC::testing::deliver(*owner, 0, order(7)));
  EXPECT_TRUE(owner->m_inIn.read());
  EXPECT_EQ(owner->m_in.data, 7);
  owner.reset();
  EXPECT_EQ(deleted, 2);
}

TEST(Driver, PortOutOfRangeListsThePorts) {
  Echo echo(RTC::testing::localManager());
  try {
    RTC::testing::port(echo, 5);
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_NE(std::string(e.what()).find("#1 in (targetdata)"), std::string::npos) << e.what();
  }
  EXPECT_THROW(RTC::testing::Recorder<RTC::TimedLong>(echo, 0), std::invalid_argument);
}

}  // namespace
