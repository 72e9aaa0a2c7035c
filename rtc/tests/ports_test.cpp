// In-process ports: the reading rule, refusal of foreign records, taps, and
// a component driven through its life cycle.
#include <rtc/rtc.h>
#include <rtc/testing.h>

#include <BasicDataType.hh>
#include <NavData.hh>

#include <gtest/gtest.h>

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

TEST(InPort, ReadsOnlyTheNewestEntryAndMarksItRead) {
  RTC::TimedLong bound = order(0);
  RTC::InPort<RTC::TimedLong> port("in", bound);
  EXPECT_FALSE(port.isNew());
  EXPECT_FALSE(port.read());  // nothing yet: the bound record is left alone
  EXPECT_EQ(bound.data, 0);
  CORBA::Any first, second;
  first <<= order(1);
  second <<= order(2);
  ASSERT_TRUE(port.receive(first));
  ASSERT_TRUE(port.receive(second));
  EXPECT_TRUE(port.isNew());
  EXPECT_TRUE(port.read());
  EXPECT_EQ(bound.data, 2);
  EXPECT_FALSE(port.isNew());
  EXPECT_EQ(port.receivedCount(), 2u);
}

TEST(InPort, RefusesAndCountsARecordOfAnotherType) {
  RTC::TimedLong bound = order(7);
  RTC::InPort<RTC::TimedLong> port("in", bound);
  gpsdata fix{};
  fix.data.state = 'A';
  CORBA::Any foreign;
  foreign <<= fix;
  CORBA::Any empty;
  EXPECT_FALSE(port.receive(foreign));
  EXPECT_FALSE(port.receive(empty));
  EXPECT_EQ(port.refusedCount(), 2u);
  EXPECT_EQ(port.receivedCount(), 0u);
  EXPECT_FALSE(port.isNew());
  EXPECT_FALSE(port.read());
  EXPECT_EQ(bound.data, 7);
}

TEST(InPort, RefusesARecordOfAnotherLayoutUnderItsTypeName) {
  // The port's repository id over one more member: extraction alone would
  // take it and read its first bytes as ours.
  int argc = 0;
  CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr);
  CORBA::Any zero;
  zero <<= RTC::TimedLong();
  CORBA::TypeCode_var mine = zero.type();
  CORBA::StructMemberSeq members;
  members.length(mine->member_count() + 1);
  for (CORBA::ULong i = 0; i < mine->member_count(); ++i) {
    members[i].name = mine->member_name(i);
    members[i].type = mine->member_type(i);
  }
  members[mine->member_count()].name = "extra";
  members[mine->member_count()].type = CORBA::TypeCode::_duplicate(CORBA::_tc_long);
  CORBA::TypeCode_var longer = orb->create_struct_tc("IDL:RTC/TimedLong:1.0", "TimedLong", members);
  // The record as a peer would send it: type, then the value and the extra member.
  cdrMemoryStream stream;
  CORBA::TypeCode::marshalTypeCode(longer, stream);
  order(9) >>= stream;
  CORBA::Long(7) >>= stream;
  stream.rewindInputPtr();
  CORBA::Any record;
  record <<= stream;
  CORBA::Any good;
  good <<= order(9);

  RTC::TimedLong bound = order(0);
  RTC::InPort<RTC::TimedLong> port("in", bound);
  EXPECT_FALSE(port.receive(record));
  EXPECT_TRUE(port.receive(good));
  EXPECT_EQ(port.refusedCount(), 1u);
  EXPECT_EQ(port.receivedCount(), 1u);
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
  CORBA::Any any;
  any <<= target;
  ASSERT_TRUE(port.receive(any));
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
