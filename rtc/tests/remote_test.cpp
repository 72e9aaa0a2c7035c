// The remote side within one process: a manager on a real broker and a
// private name server, components seen only through their CORBA objects.
// Names, connections, the data path, refusal, hung and vanished peers, and
// the fault seam.
#include <rtc/detail/faults.h>
#include <rtc/rtc.h>

#include <BasicDataType.hh>
#include <NavData.hh>
#include <RTCRemote.hh>

#include <support/feed.h>
#include <support/name_server.h>
#include <support/naming_path.h>
#include <support/temp_dir.h>
#include <support/wait.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace Remote = RTC::Remote;

// An in-port that keeps every record it is given, and can be made to hang.
class LogPort : public RTC::InPortBase {
 public:
  LogPort() : RTC::InPortBase("in", RTC::dataTypeOf<RTC::TimedLong>()) {}
  std::vector<long> values() {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }
  void hang(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    hung_ = on;
    changed_.notify_all();
  }

 protected:
  bool store(const unsigned char* data, std::size_t size) override {
    RTC::TimedLong record;
    if (!RTC::decodeRecord(data, size, record)) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !hung_; });
    values_.push_back(record.data);
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hung_ = false;
  std::vector<long> values_;
};

class LogPortServant : public RTC::PortBase {
 public:
  LogPortServant(const char* name, RTC::InPortBase& in) : RTC::PortBase(name, in) {}
};

// TimedLong's id and name over one more member.
RTC::DataTypeInfo longerTimedLong() {
  RTC::DataTypeInfo mine = RTC::dataTypeOf<RTC::TimedLong>();
  CORBA::StructMemberSeq members;
  members.length(mine.typecode->member_count() + 1);
  for (CORBA::ULong i = 0; i + 1 < members.length(); ++i) {
    members[i].name = mine.typecode->member_name(i);
    members[i].type = mine.typecode->member_type(i);
  }
  members[members.length() - 1].name = "extra";
  members[members.length() - 1].type = CORBA::TypeCode::_duplicate(CORBA::_tc_long);
  CORBA::ORB_var orb = CORBA::ORB::_duplicate(support::orb());
  mine.typecode = orb->create_struct_tc(mine.repository_id.c_str(), mine.name.c_str(), members);
  return mine;
}

class LongerOut : public RTC::OutPortBase {
 public:
  LongerOut() : RTC::OutPortBase("longer", longerTimedLong()) {}
};

class OutPortServant : public RTC::PortBase {
 public:
  OutPortServant(const char* name, RTC::OutPortBase& out) : RTC::PortBase(name, out) {}
};

// Ports: #0 "in" TimedLong (logging), #1 "in" targetdata, #2 "out" TimedLong,
// #3 "longer" TimedLong's id over another layout.
class Pair : public RTC::DataFlowComponentBase {
 public:
  explicit Pair(RTC::Manager* manager)
      : RTC::DataFlowComponentBase(manager), m_target(), m_targetIn("in", m_target), m_out(), m_outOut("out", m_out) {
    registerPort(*(new LogPortServant("in", log)));
    registerPort(*(new RTC::DataInPort("in", m_targetIn)));
    registerPort(*(new RTC::DataOutPort("out", m_outOut)));
    registerPort(*(new OutPortServant("longer", longer)));
  }
  void send(long value) {
    m_out.data = value;
    m_outOut.write();
  }

  LogPort log;
  LongerOut longer;
  targetdata m_target;
  RTC::InPort<targetdata, RTC::NullBuffer> m_targetIn;
  RTC::TimedLong m_out;
  RTC::OutPort<RTC::TimedLong> m_outOut;
};

// clang-format off
const char* pair_spec[] = {"implementation_id", "Pair", "type_name", "Pair", "max_instance", "3", ""};
// clang-format on

std::string host() {
  char name[256] = {0};
  gethostname(name, sizeof name - 1);
  return name;
}

class RemoteSide : public ::testing::Test {
 protected:
  // How records travel between the ports of this process.
  virtual std::string interfaceType() const { return "shared_memory"; }

  void SetUp() override {
    names_.reset(new support::NameServer(dir_.path()));
    args_ = {"remote_test",
             "-o",
             "corba.nameservers:" + names_->address(),
             "-o",
             "manager.shutdown_on_last_exit:no",
             "-o",
             "dataport.call_timeout:1",
             "-o",
             "dataport.interface_type:" + interfaceType(),
             "-o",
             "logger.log_level:warn"};
    for (auto& arg : args_) argv_.push_back(&arg[0]);
    manager_ = RTC::Manager::init(static_cast<int>(argv_.size()), argv_.data());
    ASSERT_TRUE(manager_->activateManager());
    RTC::Properties profile(pair_spec);
    ASSERT_TRUE(manager_->registerFactory(profile, RTC::Create<Pair>, RTC::Delete<Pair>));
    manager_->runManager(true);
  }

  Pair* create() { return static_cast<Pair*>(manager_->createComponent("Pair")); }

  Remote::RTComponent_ptr lookup(const std::string& instance) {
    CORBA::Object_var obj = names_->resolve(host() + ".host_cxt/" + instance + ".rtc");
    return Remote::RTComponent::_narrow(obj.in());
  }
  Remote::DataPort_ptr port(const std::string& instance, CORBA::ULong index) {
    Remote::RTComponent_var component = lookup(instance);
    return component->get_port(index);
  }
  // True once the component's object is gone (OBJECT_NOT_EXIST), within 10 s.
  bool waitForNoObject(Remote::RTComponent_ptr c) {
    return support::waitUntil(
        [&] {
          try {
            c->get_state();
            return false;
          } catch (const CORBA::OBJECT_NOT_EXIST&) {
            return true;
          }
        },
        10s);
  }
  std::string property(Remote::DataPort_ptr p, const char* name) {
    Remote::PortProfile_var profile = p->get_profile();
    for (CORBA::ULong i = 0; i < profile->properties.length(); ++i) {
      if (std::string(profile->properties[i].name.in()) == name) return profile->properties[i].value.in();
    }
    return "";
  }

  support::TempDir dir_;
  std::unique_ptr<support::NameServer> names_;
  std::vector<std::string> args_;
  std::vector<char*> argv_;
  RTC::Manager* manager_ = nullptr;
  Pair* source_ = nullptr;
};

// The tests of connected ports, run on each way records travel.
class RemotePorts : public RemoteSide, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string interfaceType() const override { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Transports, RemotePorts, ::testing::Values("shared_memory", "corba_cdr"),
                         [](const ::testing::TestParamInfo<const char*>& row) { return std::string(row.param); });

// Ports that talk through the broker only.
class RemoteCalls : public RemoteSide {
 protected:
  std::string interfaceType() const override { return "corba_cdr"; }
};

std::string interfaceOf(const Remote::ConnectorProfile& c) {
  for (CORBA::ULong i = 0; i < c.properties.length(); ++i) {
    if (std::string(c.properties[i].name.in()) == "dataport.interface_type") return c.properties[i].value.in();
  }
  return "";
}

TEST_F(RemoteSide, InstanceNamesTakeOverDeadEntriesAndHonourMaxInstance) {
  ASSERT_NE(create(), nullptr);
  // A dead object under the next name: nothing listens on port 1.
  CORBA::ORB_var orb = CORBA::ORB::_duplicate(support::orb());
  CORBA::Object_var dead = orb->string_to_object("corbaloc::127.0.0.1:1/Dead");
  CORBA::Object_var root_obj = names_->resolve(host() + ".host_cxt");
  CosNaming::NamingContext_var context = CosNaming::NamingContext::_narrow(root_obj.in());
  context->bind(support::namingPath("Pair1.rtc"), dead.in());

  Pair* second = create();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->getInstanceName(), "Pair1");
  Remote::RTComponent_var ref = lookup("Pair1");
  Remote::ComponentProfile_var profile = ref->get_profile();
  EXPECT_STREQ(profile->instance_name.in(), "Pair1");
  EXPECT_EQ(profile->pid, getpid());
  EXPECT_EQ(create()->getInstanceName(), "Pair2");
  EXPECT_EQ(create(), nullptr);  // max_instance 3
}

TEST_F(RemoteSide, AGuardLeftByAProgramThatDiedTakingANameOverIsTakenOverToo) {
  ASSERT_NE(create(), nullptr);  // Pair0, and the host's context
  CORBA::ORB_var orb = CORBA::ORB::_duplicate(support::orb());
  CORBA::Object_var dead = orb->string_to_object("corbaloc::127.0.0.1:1/Dead");
  CORBA::Object_var root_obj = names_->resolve(host() + ".host_cxt");
  CosNaming::NamingContext_var context = CosNaming::NamingContext::_narrow(root_obj.in());
  CosNaming::Name guard = support::namingPath("Pair1.rtc");
  guard[0].kind = "rtc.takeover";
  context->bind(support::namingPath("Pair1.rtc"), dead.in());
  context->bind(guard, dead.in());
  Pair* pair = create();
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->getInstanceName(), "Pair1");
  EXPECT_THROW(context->resolve(guard), CosNaming::NamingContext::NotFound) << "the guard is gone with the take-over";
}

TEST_F(RemoteSide, ADeadHolderIsFoundBehindAThousandOtherNames) {
  ASSERT_NE(create(), nullptr);  // Pair0, and the host's context
  CORBA::ORB_var orb = CORBA::ORB::_duplicate(support::orb());
  CORBA::Object_var dead = orb->string_to_object("corbaloc::127.0.0.1:1/Dead");
  CORBA::Object_var root_obj = names_->resolve(host() + ".host_cxt");
  CosNaming::NamingContext_var context = CosNaming::NamingContext::_narrow(root_obj.in());
  // More than one page of the context's listing, and the dead holder last.
  for (int i = 0; i < 1100; ++i) context->bind(support::namingPath("Filler" + std::to_string(i) + ".x"), dead.in());
  context->bind(support::namingPath("Pair1.rtc"), dead.in());
  Pair* pair = create();
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->getInstanceName(), "Pair1");
}

// What a component tells about itself follows its profile table, a later
// value in place of the earlier one, set from another thread than the call.
TEST_F(RemoteSide, StatusFollowsTheProfileTable) {
  Pair* pair = create();
  ASSERT_NE(pair, nullptr);
  std::thread([pair] {
    pair->setStatus("lost", "1");
    pair->setStatus("why", "full");
    pair->setStatus("lost", "2");
  }).join();
  Remote::RTComponent_var ref = lookup("Pair0");
  Remote::ComponentProfile_var profile = ref->get_profile();
  std::vector<std::string> entries;
  for (CORBA::ULong i = 0; i < profile->properties.length(); ++i)
    entries.push_back(std::string(profile->properties[i].name.in()) + "=" + profile->properties[i].value.in());
  EXPECT_EQ(entries, (std::vector<std::string>{"implementation_id=Pair", "type_name=Pair", "max_instance=3", "lost=2",
                                               "why=full"}));
}

TEST_P(RemotePorts, ConnectChecksTypesAndRecordsArriveInOrder) {
  Pair* source = create();
  Pair* sink = create();
  ASSERT_TRUE(source && sink);
  Remote::DataPort_var out = port("Pair0", 2);
  Remote::DataPort_var log_in = port("Pair1", 0);
  Remote::DataPort_var target_in = port("Pair1", 1);

  try {
    out->connect(target_in.in());
    FAIL() << "connected a TimedLong out-port to a targetdata in-port";
  } catch (const Remote::Failure& e) {
    std::string reason = e.reason.in();
    EXPECT_NE(reason.find("TimedLong"), std::string::npos) << reason;
    EXPECT_NE(reason.find("targetdata"), std::string::npos) << reason;
  }
  EXPECT_THROW(log_in->connect(target_in.in()), Remote::Failure);  // two in-ports
  // A connector that skips the out-port's check is refused by the in-port.
  Remote::ConnectorProfile forged;
  forged.id = "forged";
  forged.out_port = Remote::DataPort::_duplicate(out.in());
  forged.in_port = Remote::DataPort::_duplicate(target_in.in());
  EXPECT_THROW(target_in->attach(forged), Remote::Failure);
  Remote::ConnectorList_var none = target_in->get_connectors();
  EXPECT_EQ(none->length(), 0u);

  // Asked on the in-port side: the connector shows on both ports.
  Remote::ConnectorProfile_var connector = log_in->connect(out.in());
  Remote::ConnectorList_var at_out = out->get_connectors();
  Remote::ConnectorList_var at_in = log_in->get_connectors();
  ASSERT_EQ(at_out->length(), 1u);
  ASSERT_EQ(at_in->length(), 1u);
  EXPECT_STREQ(at_out[0].id.in(), connector->id.in());
  EXPECT_STREQ(at_in[0].out_name.in(), "Pair0:out");
  EXPECT_STREQ(at_in[0].in_name.in(), "Pair1:in");
  // Both sides say how its records travel, as they agreed.
  EXPECT_EQ(interfaceOf(connector.in()), GetParam());
  EXPECT_EQ(interfaceOf(at_out[0]), GetParam());
  EXPECT_EQ(interfaceOf(at_in[0]), GetParam());

  const long n = 2000;
  for (long i = 1; i <= n; ++i) source->send(i);
  // The newest record always arrives; older ones may be dropped when the
  // writer outruns the sender, but every one is accounted for, in order.
  ASSERT_TRUE(support::waitUntil(
      [&] {
        auto v = sink->log.values();
        return !v.empty() && v.back() == n;
      },
      10s));
  std::vector<long> got = sink->log.values();
  for (std::size_t i = 1; i < got.size(); ++i) ASSERT_LT(got[i - 1], got[i]) << "at " << i;
  EXPECT_EQ(got.size() + std::stoul(property(out.in(), "dropped")), static_cast<std::size_t>(n));
  EXPECT_EQ(property(out.in(), "written"), std::to_string(n));

  out->disconnect(connector->id.in());
  at_in = log_in->get_connectors();
  EXPECT_EQ(at_in->length(), 0u);
  source->send(n + 1);
  EXPECT_EQ(sink->log.values().back(), n);
}

// Records carry no TypeCode: the layout is looked at once, at connect, and
// the same id over other members is refused whichever side is asked.
TEST_P(RemotePorts, AnInPortRefusesAnOutPortOfItsTypeNameOverAnotherLayout) {
  ASSERT_NE(create(), nullptr);
  Remote::DataPort_var longer = port("Pair0", 3);
  Remote::DataPort_var in = port("Pair0", 0);
  for (bool ask_out : {true, false}) {
    SCOPED_TRACE(ask_out ? "asking the out-port" : "asking the in-port");
    try {
      Remote::ConnectorProfile_var joined = ask_out ? longer->connect(in.in()) : in->connect(longer.in());
      ADD_FAILURE() << "joined as " << joined->id.in();
    } catch (const Remote::Failure& e) {
      EXPECT_NE(std::string(e.reason.in()).find("differ in layout"), std::string::npos) << e.reason.in();
    }
    Remote::ConnectorList_var at_out = longer->get_connectors();
    Remote::ConnectorList_var at_in = in->get_connectors();
    EXPECT_EQ(at_out->length(), 0u);
    EXPECT_EQ(at_in->length(), 0u);
  }
}

TEST_P(RemotePorts, ForeignRecordsAreRefusedAndCounted) {
  ASSERT_NE(create(), nullptr);
  Remote::DataPort_var in = port("Pair0", 0);
  Remote::RecordList records;
  records.length(3);
  RTC::TimedLong good{};
  good.data = 5;
  gpsdata fix{};
  records[0] = support::recordOf(fix);
  records[1] = support::recordOf(good);
  records[2] = support::recordOf(CORBA::Long(5));
  Remote::DataPort_var out = port("Pair0", 2);
  Remote::ConnectorProfile_var connector = out->connect(in.in());
  EXPECT_EQ(in->put(connector->id.in(), 1, records), 2u);
  EXPECT_EQ(property(in.in(), "refused"), "2");
  EXPECT_EQ(property(in.in(), "received"), "1");
  // Bytes that hold a TypeCode (a batch of records in Any on which
  // omniORB's TypeCode unmarshalling crashes) are only bytes to a port:
  // refused, and the port goes on.
  std::ifstream crash(TYPECODE_CRASH, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(crash)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty()) << TYPECODE_CRASH;
  Remote::RecordList hostile;
  hostile.length(2);
  hostile[0].length(static_cast<CORBA::ULong>(bytes.size()));
  std::memcpy(hostile[0].get_buffer(), bytes.data(), bytes.size());
  hostile[1] = support::recordOf(good);
  EXPECT_EQ(in->put(connector->id.in(), 2, hostile), 1u);
  EXPECT_EQ(property(in.in(), "refused"), "3");
  EXPECT_EQ(property(in.in(), "received"), "2");
  // A batch overtaken by a newer one of the same connector is dropped.
  Remote::RecordList one;
  one.length(1);
  one[0] = support::recordOf(good);
  in->put(connector->id.in(), 5, one);
  in->put(connector->id.in(), 4, one);
  EXPECT_EQ(property(in.in(), "received"), "3");
  // A connector the port does not know, or none, is refused and counted,
  // not kept.
  EXPECT_THROW(in->put("c", 5, one), Remote::Failure);
  EXPECT_THROW(in->put("", 6, one), Remote::Failure);
  EXPECT_EQ(property(in.in(), "unknown"), "2");
  EXPECT_EQ(property(in.in(), "received"), "3");
}

TEST_P(RemotePorts, AHungPeerNeverHoldsTheWriter) {
  Pair* source = create();
  Pair* sink = create();
  Remote::DataPort_var out = port("Pair0", 2);
  Remote::DataPort_var in = port("Pair1", 0);
  out->connect(in.in());
  sink->log.hang(true);
  const long n = 20000;
  for (long i = 1; i <= n; ++i) source->send(i);  // would hang here if write waited
  sink->log.hang(false);
  ASSERT_TRUE(support::waitUntil(
      [&] {
        auto v = sink->log.values();
        return !v.empty() && v.back() == n;
      },
      10s));
  EXPECT_GT(std::stoul(property(out.in(), "dropped")), 0u);
}

TEST_P(RemotePorts, AVanishedPeerIsDroppedFromThePort) {
  Pair* source = create();
  Pair* sink = create();
  Remote::DataPort_var out = port("Pair0", 2);
  Remote::DataPort_var in = port("Pair1", 0);
  out->connect(in.in());
  sink->exit();
  ASSERT_TRUE(names_->waitForNoName("Pair1.rtc"));
  source->send(1);
  EXPECT_TRUE(support::waitUntil(
      [&] {
        Remote::ConnectorList_var list = out->get_connectors();
        return list->length() == 0;
      },
      10s));
}

TEST_P(RemotePorts, AnInPortForgetsTheConnectorOfAVanishedOutPort) {
  Pair* source = create();
  ASSERT_NE(create(), nullptr);
  Remote::DataPort_var out = port("Pair0", 2);
  Remote::DataPort_var in = port("Pair1", 0);
  out->connect(in.in());
  source->exit();
  ASSERT_TRUE(names_->waitForNoName("Pair0.rtc"));
  EXPECT_TRUE(support::waitUntil(
      [&] {
        Remote::ConnectorList_var list = in->get_connectors();
        return list->length() == 0;
      },
      10s));
}

TEST_F(RemoteSide, LifeCycleFromOutsideAndExitUnbinds) {
  ASSERT_NE(create(), nullptr);
  Remote::RTComponent_var c = lookup("Pair0");
  EXPECT_EQ(c->get_state(), Remote::INACTIVE);
  c->activate();
  EXPECT_TRUE(c->wait_for_state(Remote::ACTIVE, 10));
  c->set_rate(50);
  EXPECT_DOUBLE_EQ(c->get_rate(), 50);
  EXPECT_THROW(c->set_rate(0), Remote::Failure);
  EXPECT_THROW(c->reset(), Remote::Failure);  // not in ERROR
  c->deactivate();
  EXPECT_TRUE(c->wait_for_state(Remote::INACTIVE, 10));
  c->exit();
  EXPECT_TRUE(names_->waitForNoName("Pair0.rtc"));
  // The name goes first; the object follows once the manager has reaped it.
  EXPECT_TRUE(waitForNoObject(c.in()));
}

TEST_F(RemoteCalls, PlantedFaultsFailTheCallWithTheirReason) {
  source_ = create();
  ASSERT_NE(source_, nullptr);
  ASSERT_NE(create(), nullptr);
  Remote::RTComponent_var c = lookup("Pair0");
  Remote::DataPort_var out = port("Pair0", 2);
  Remote::DataPort_var in = port("Pair1", 0);
  RTC::faults::plant("connect", "no route", 1);
  RTC::faults::plant("activate", "broker said no", 1);
  try {
    out->connect(in.in());
    FAIL() << "connect did not fail";
  } catch (const Remote::Failure& e) {
    EXPECT_STREQ(e.reason.in(), "connect failed: no route");
  }
  EXPECT_THROW(c->activate(), Remote::Failure);
  // One failure each, as planted.
  EXPECT_NO_THROW(out->connect(in.in()));
  EXPECT_NO_THROW(c->activate());
  // Calls to the peer failing as if it were unreachable: the port gives it up.
  RTC::faults::plant("send", "unreachable");
  source_->send(1);
  EXPECT_TRUE(support::waitUntil(
      [&] {
        Remote::ConnectorList_var list = out->get_connectors();
        return list->length() == 0;
      },
      10s));
  RTC::faults::clear();
}

// Calls that race a component's end either reach it or fail with
// OBJECT_NOT_EXIST; none may touch what the component let go. This shows
// under ThreadSanitizer and AddressSanitizer, which the test is run with.
TEST_P(RemotePorts, CallsRacingAComponentsEndTouchNothingItLetGo) {
  ASSERT_NE(create(), nullptr);  // Pair0, the peer that stays
  Remote::DataPort_var peer_in = port("Pair0", 0);
  Remote::DataPort_var peer_out = port("Pair0", 2);
  Remote::RecordList one;
  one.length(1);
  RTC::TimedLong record{};
  one[0] = support::recordOf(record);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NE(create(), nullptr);
    Remote::RTComponent_var ending = lookup("Pair1");
    Remote::DataPort_var out = ending->get_port(2);
    Remote::DataPort_var in = ending->get_port(0);
    // Records under a connector the port holds reach its buffer.
    Remote::ConnectorProfile_var feeding = peer_out->connect(in.in());
    std::atomic<CORBA::ULongLong> batch{0};
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> callers;
    auto keep_calling = [&](std::function<void()> call) {
      callers.emplace_back([&stop, &answered, call] {
        while (!stop) {
          try {
            call();
            ++answered;
          } catch (const CORBA::Exception&) {
          }
        }
      });
    };
    keep_calling([&] {
      Remote::ConnectorProfile_var c = out->connect(peer_in.in());
      out->disconnect(c->id.in());
    });
    keep_calling([&] {
      Remote::ConnectorProfile_var c = in->connect(peer_out.in());
      in->disconnect(c->id.in());
    });
    keep_calling([&] {
      Remote::ConnectorList_var outs = out->get_connectors();
      Remote::ConnectorList_var ins = in->get_connectors();
    });
    keep_calling([&] { in->put(feeding->id.in(), ++batch, one); });
    keep_calling([&] { Remote::ComponentProfile_var profile = ending->get_profile(); });
    EXPECT_TRUE(support::waitUntil([&] { return answered > 20; }, 10s));
    ending->exit();
    EXPECT_TRUE(waitForNoObject(ending.in()));
    stop = true;
    for (auto& caller : callers) caller.join();
    try {
      peer_out->disconnect(feeding->id.in());
    } catch (const Remote::Failure&) {
      // Already gone with the component that read it.
    }
  }
}

}  // namespace
