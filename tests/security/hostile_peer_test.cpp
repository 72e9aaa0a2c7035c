// A hostile peer on loopback, through the layer's remote interfaces alone:
// a manager loads no library from outside its module directories nor from
// a folder others may write, and calls no registration function that is
// not the module's own; names, ids, types and waits have bounds; a rate
// outside 0.001..10000 Hz is refused and leaves the component as it was,
// a port takes a bounded number of connections, an in-port remembers
// nothing of connectors it does not know and no batch number stalls a real
// one, a forged connector is not taken, so a stopped peer never holds
// a profile, and a process in a connect loop on a component's socket
// leaves its threads bounded and the operator's tools through.
#include "hostile.h"
#include "layer_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using layer_testing::LayerTest;

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string directoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

CORBA::Any number(long value) {
  RTC::TimedLong record{};
  record.data = value;
  CORBA::Any any;
  any <<= record;
  return any;
}

std::string counter(RTC::Remote::DataPort_ptr port, const std::string& name) {
  RTC::Remote::PortProfile_var profile = port->get_profile();
  for (CORBA::ULong i = 0; i < profile->properties.length(); ++i)
    if (name == profile->properties[i].name.in()) return profile->properties[i].value.in();
  return "(none)";
}

unsigned threadsOf(pid_t pid) {
  std::error_code error;
  unsigned count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    (void)task;
    ++count;
  }
  return count;
}

class HostilePeer : public LayerTest {};

TEST_F(HostilePeer, AManagerLoadsNoLibraryFromOutsideItsModuleDirectories) {
  // The module directories: Testcomp's build folder and a folder of the
  // sandbox's in which a link leads outside.
  const std::string modules = directoryOf(BIN_Testcomp_module);
  const std::string links = box.file("modules");
  ASSERT_EQ(::mkdir(links.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(BIN_Marker, (links + "/Marker.so").c_str()), 0);
  auto manager_process = startManager({BIN_Testcomp_module, links + "/Marker.so"});
  RTC::Remote::Manager_var manager = support::manager(box.names());
  security_testing::limitCalls(manager, 10000);

  const std::string marker_dir = directoryOf(BIN_Marker);
  const struct {
    const char* legend;
    std::string path;
  } outside[] = {
      {"a full path", BIN_Marker},
      {"a path that climbs out with ..",
       modules + "/../" + marker_dir.substr(marker_dir.rfind('/') + 1) + "/Marker.so"},
      {"a link in a module directory", links + "/Marker.so"},
      {"a bare name found as a link", "Marker"},
      {"a relative path", "modules/Marker.so"},
  };
  for (const auto& row : outside) {
    SCOPED_TRACE(row.legend);
    const auto answer = security_testing::loadModule(manager, row.path);
    EXPECT_TRUE(answer.refused);
    EXPECT_TRUE(has(answer.reason, "cannot load " + row.path) && has(answer.reason, "module directories"))
        << answer.reason;
  }
  EXPECT_FALSE(exists(box.file("marker"))) << "the library's constructor ran in rtc-manager";
  RTC::Remote::StringList_var loaded = manager->get_modules();
  EXPECT_EQ(loaded->length(), 0u);

  // A module in a module directory loads, by name and by path.
  EXPECT_FALSE(security_testing::loadModule(manager, "Testcomp").refused);
  const auto by_path = security_testing::loadModule(manager, BIN_Testcomp_module);
  EXPECT_FALSE(by_path.refused) << by_path.reason;
  EXPECT_TRUE(manager_process.running());
}

TEST_F(HostilePeer, ARateOutsideTheRangeIsRefusedAndTheComponentRunsOn) {
  auto t = testcomp("Testcomp0");
  ctlOk({"activate", "Testcomp0"});
  RTC::Remote::RTComponent_var c = support::component(box.names(), "Testcomp0");
  security_testing::limitCalls(c, 10000);
  const double inf = std::numeric_limits<double>::infinity();
  for (double hz : {1e10, 10000.5, 1e-12, 0.0009, 0.0, -1.0, std::nan(""), inf, -inf}) {
    SCOPED_TRACE(hz);
    const auto answer = security_testing::setRate(c, hz);
    EXPECT_TRUE(answer.refused);
    EXPECT_TRUE(has(answer.reason, "0.001") && has(answer.reason, "10000")) << answer.reason;
    EXPECT_EQ(c->get_rate(), 10.0);
  }
  // The component still runs its cycles: a number goes through.
  send("Testcomp0", 0, 5);
  EXPECT_TRUE(t.waitForOutput("Testcomp0 got 5\n")) << t.describe();
  for (double hz : {0.001, 10000.0}) {
    EXPECT_FALSE(security_testing::setRate(c, hz).refused) << hz;
    EXPECT_DOUBLE_EQ(c->get_rate(), hz);
  }
  send("Testcomp0", 0, 6);
  EXPECT_TRUE(t.waitForOutput("Testcomp0 got 6\n")) << t.describe();
  EXPECT_TRUE(t.running());
}

TEST_F(HostilePeer, APortTakesABoundedNumberOfConnections) {
  auto writer = testcomp("Testcomp0");
  auto reader = testcomp("Testcomp1");
  auto other = testcomp("Testcomp2");
  RTC::Remote::DataPort_var out = security_testing::port(box.names(), "Testcomp0", 2);
  RTC::Remote::DataPort_var in = security_testing::port(box.names(), "Testcomp1", 0);
  RTC::Remote::DataPort_var other_out = security_testing::port(box.names(), "Testcomp2", 2);
  security_testing::limitCalls(out, 10000);

  // Asking the out-port: it stops at 32; asking the in-port: so does it.
  const auto tally = security_testing::connectRepeatedly(out, in, 40);
  EXPECT_EQ(tally.taken, 32u);
  EXPECT_EQ(tally.refused, 8u);
  EXPECT_TRUE(has(tally.last_reason, "32 connections") && has(tally.last_reason, "dataport.max_connections"))
      << tally.last_reason;
  const auto more = security_testing::connectRepeatedly(in, other_out, 1);
  EXPECT_EQ(more.taken, 0u);
  EXPECT_TRUE(has(more.last_reason, "Testcomp1:in") && has(more.last_reason, "dataport.max_connections"))
      << more.last_reason;
  RTC::Remote::ConnectorList_var at_out = out->get_connectors();
  RTC::Remote::ConnectorList_var at_in = in->get_connectors();
  EXPECT_EQ(at_out->length(), 32u);
  EXPECT_EQ(at_in->length(), 32u);
  EXPECT_TRUE(writer.running() && reader.running() && other.running());
}

TEST_F(HostilePeer, PutsFromUnknownConnectorsAreRefusedAndCountedNotKept) {
  auto t = testcomp("Testcomp0");
  ctlOk({"activate", "Testcomp0"});
  RTC::Remote::DataPort_var in = security_testing::port(box.names(), "Testcomp0", 0);
  security_testing::limitCalls(in, 10000);
  const auto tally = security_testing::putUnknownConnectors(in, number(7), 500);
  EXPECT_EQ(tally.taken, 0u);
  EXPECT_EQ(tally.refused, 500u);
  EXPECT_TRUE(has(tally.last_reason, "Testcomp0:in has no connector forged:499")) << tally.last_reason;
  // A put that names no connector at all is no way around it.
  const auto none = security_testing::putBatch(in, "", 1, number(7));
  EXPECT_TRUE(none.refused);
  EXPECT_TRUE(has(none.reason, "Testcomp0:in") && has(none.reason, "names none")) << none.reason;
  EXPECT_EQ(counter(in, "unknown"), "501");
  EXPECT_EQ(counter(in, "received"), "0");
  send("Testcomp0", 0, 8);
  ASSERT_TRUE(t.waitForOutput("Testcomp0 got 8\n")) << t.describe();
  EXPECT_EQ(t.count("Testcomp0 got 7\n"), 0u) << t.describe();
}

TEST_F(HostilePeer, NoBatchNumberStallsARealConnector) {
  auto writer = testcomp("Testcomp0");
  auto reader = testcomp("Testcomp1");
  ctlOk({"connect", "Testcomp0:out", "Testcomp1:in"});
  ctlOk({"activate", "Testcomp0", "Testcomp1"});
  RTC::Remote::DataPort_var in = security_testing::port(box.names(), "Testcomp1", 0);
  security_testing::limitCalls(in, 10000);
  const std::string id = security_testing::firstConnector(in);
  ASSERT_FALSE(id.empty());

  long next = 1;
  const CORBA::ULongLong top = std::numeric_limits<CORBA::ULongLong>::max();
  for (CORBA::ULongLong forged : {top, top / 2 + 1, CORBA::ULongLong(1) << 40, CORBA::ULongLong(1000)}) {
    SCOPED_TRACE(forged);
    // The real connector carries a number, then a forged batch comes under
    // its id; a forged number may hold back a few batches, never all later
    // ones.
    send("Testcomp0", 0, next);
    ASSERT_TRUE(reader.waitForOutput("Testcomp1 got " + std::to_string(next) + "\n")) << reader.describe();
    security_testing::putBatch(in, id, forged, number(-100));
    const long mark = next;
    ASSERT_TRUE(support::waitUntil(
        [&] {
          send("Testcomp0", 0, ++next);
          const std::vector<long> got = layer_testing::numbersGot(reader, "Testcomp1");
          return !got.empty() && got.back() > mark;
        },
        60s, 50ms))
        << reader.describe();
    ++next;
  }
  EXPECT_NE(counter(in, "restarted"), "0");
}

TEST_F(HostilePeer, AForgedConnectorIsRefusedAndAStoppedPeerHoldsNoProfile) {
  auto writer = testcomp("Testcomp0");
  auto reader = testcomp("Testcomp1");
  RTC::Remote::DataPort_var out = security_testing::port(box.names(), "Testcomp0", 2);
  RTC::Remote::DataPort_var in = security_testing::port(box.names(), "Testcomp1", 0);
  security_testing::limitCalls(in, 10000);
  const auto forged = security_testing::forgeAttach(in, out, 40);
  EXPECT_EQ(forged.taken, 0u);
  EXPECT_TRUE(has(forged.last_reason, "Testcomp0:out") && has(forged.last_reason, "forged-attach:39"))
      << forged.last_reason;

  // Real connections to a peer that then stops: the reader's profile and
  // rtc-ctl cat answer at once, never after a look at each peer.
  EXPECT_EQ(security_testing::connectRepeatedly(out, in, 32).taken, 32u);
  writer.signal(SIGSTOP);
  ASSERT_TRUE(support::waitUntil([&] { return layer_testing::isStopped(writer.pid()); }, 10s));
  RTC::Remote::RTComponent_var c = support::component(box.names(), "Testcomp1");
  security_testing::limitCalls(c, 3000);
  for (int i = 0; i < 3; ++i) {
    try {
      RTC::Remote::ComponentProfile_var profile = c->get_profile();
      EXPECT_EQ(profile->ports[0].connectors.length(), 32u);
    } catch (const CORBA::Exception& e) {
      ADD_FAILURE() << "get_profile: CORBA::" << e._name();
    }
  }
  auto cat = ctl({"cat", "Testcomp1"});
  writer.signal(SIGCONT);
  EXPECT_EQ(cat.code, 0) << cat.err;
}

// A module in a folder (or a file) others may write could be anyone's
// code: refused with the reason, loaded once the folder is private.
TEST_F(HostilePeer, AManagerLoadsNoModuleOthersCouldHaveChanged) {
  const std::string folder = box.file("modules");
  const std::string module = folder + "/Testcomp.so";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::filesystem::copy_file(BIN_Testcomp_module, module);
  auto manager_process = startManager({module});
  RTC::Remote::Manager_var manager = support::manager(box.names());
  security_testing::limitCalls(manager, 10000);
  const struct {
    const char* legend;
    std::string path;
    unsigned folder_mode, file_mode;
    std::string reason;
  } open_to_others[] = {
      {"a folder anyone may write", folder, 0777, 0755, folder + " is writable by others (mode 0777)"},
      {"a folder its group may write", folder, 0770, 0755, folder + " is writable by others (mode 0770)"},
      {"a file anyone may write", module, 0700, 0666, module + " is writable by others (mode 0666)"},
  };
  for (const auto& row : open_to_others) {
    SCOPED_TRACE(row.legend);
    ASSERT_EQ(::chmod(folder.c_str(), row.folder_mode), 0);
    ASSERT_EQ(::chmod(module.c_str(), row.file_mode), 0);
    for (const std::string& asked : {std::string("Testcomp"), module}) {
      const auto answer = security_testing::loadModule(manager, asked);
      EXPECT_TRUE(answer.refused);
      EXPECT_EQ(answer.reason, "cannot load " + asked + ": " + row.reason);
    }
  }
  RTC::Remote::StringList_var loaded = manager->get_modules();
  EXPECT_EQ(loaded->length(), 0u);
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(module.c_str(), 0644), 0);
  const auto answer = security_testing::loadModule(manager, "Testcomp");
  EXPECT_FALSE(answer.refused) << answer.reason;
  EXPECT_TRUE(manager_process.running());
}

// dlsym finds what a module's libraries define too: libc's abort would end
// the manager, system would be called with its pointer.
TEST_F(HostilePeer, AManagerCallsOnlyARegistrationFunctionOfTheModulesOwn) {
  // The same module under another file name: its function is not
  // RenamedInit, and loads when named.
  const std::string folder = box.file("modules");
  const std::string renamed = folder + "/Renamed.so";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::filesystem::copy_file(BIN_Testcomp_module, renamed);
  auto manager_process = startManager({BIN_Testcomp_module, renamed});
  RTC::Remote::Manager_var manager = support::manager(box.names());
  security_testing::limitCalls(manager, 10000);
  for (const char* symbol : {"abort", "system", "exit", "dlopen"}) {
    SCOPED_TRACE(symbol);
    const auto answer = security_testing::loadModule(manager, BIN_Testcomp_module, symbol);
    EXPECT_TRUE(answer.refused);
    EXPECT_TRUE(has(answer.reason, std::string(symbol) + " is not its own but defined in ") &&
                has(answer.reason, "name a registration function of the module's own"))
        << answer.reason;
  }
  auto by_tool = ctl({"load", BIN_Testcomp_module, "abort"});
  EXPECT_NE(by_tool.code, 0);
  EXPECT_TRUE(has(by_tool.err, "abort is not its own")) << by_tool.err;
  EXPECT_TRUE(manager_process.running()) << manager_process.describe();
  RTC::Remote::StringList_var types = manager->get_factory_types();
  EXPECT_EQ(types->length(), 0u);

  const auto unnamed = security_testing::loadModule(manager, "Renamed");
  EXPECT_TRUE(unnamed.refused);
  EXPECT_TRUE(has(unnamed.reason, "no registration function RenamedInit")) << unnamed.reason;
  const auto named = security_testing::loadModule(manager, "Renamed", "TestcompInit");
  EXPECT_FALSE(named.refused) << named.reason;
  types = manager->get_factory_types();
  ASSERT_EQ(types->length(), 1u);
  EXPECT_STREQ(types[0].in(), "Testcomp");
  EXPECT_TRUE(manager_process.running());
}

// Every string a peer hands in has a bound: refused with the reason, which
// shows only the start of what was sent.
TEST_F(HostilePeer, NamesIdsAndTypesFromAPeerHaveABound) {
  auto t = testcomp("Testcomp0");
  auto manager_process = startManager({BIN_Testcomp_module});
  RTC::Remote::Manager_var manager = support::manager(box.names());
  RTC::Remote::DataPort_var in = security_testing::port(box.names(), "Testcomp0", 0);
  RTC::Remote::DataPort_var out = security_testing::port(box.names(), "Testcomp0", 2);
  for (CORBA::Object_ptr target :
       {CORBA::Object_ptr(manager.in()), CORBA::Object_ptr(in.in()), CORBA::Object_ptr(out.in())})
    security_testing::limitCalls(target, 10000);
  const std::string long_name(257, 'n');
  const std::string long_path = "/" + std::string(4096, 'p');
  const struct {
    const char* legend;
    security_testing::Answer answer;
    std::string reason;
  } rows[] = {
      {"a type to create", security_testing::createComponent(manager, long_name),
       "cannot create a component: the type name"},
      {"a registration function", security_testing::loadModule(manager, "Testcomp", long_name),
       "cannot load a module: the registration function"},
      {"a module path", security_testing::loadModule(manager, long_path), "cannot load a module: the module path"},
      {"a connector id to put under", security_testing::putBatch(in, long_name, 1, number(7)),
       "Testcomp0:in has no such connector: the connector id"},
      {"a connector id to end", security_testing::disconnect(in, long_name),
       "cannot disconnect Testcomp0:in: the connector id"},
      {"a connector id to attach",
       [&] {
         security_testing::Answer a;
         const auto tally = security_testing::attachLongIds(in, 1, 257);
         a.refused = tally.refused == 1;
         a.reason = tally.last_reason;
         return a;
       }(),
       "cannot attach Testcomp0:in: the connector id"},
      {"an instance name of the peer to connect", security_testing::connectLongOwner(out, 257),
       "cannot connect Testcomp0:out: the peer's instance name"},
      {"a reference of the peer to connect", security_testing::connectLargeReference(out, 4096),
       "cannot connect Testcomp0:out to attacker:port: the in-port's reference"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.legend);
    EXPECT_TRUE(row.answer.refused);
    EXPECT_TRUE(has(row.answer.reason, row.reason) && has(row.answer.reason, "bytes, more than")) << row.answer.reason;
    EXPECT_LT(row.answer.reason.size(), 200u) << row.answer.reason;
  }
  // At the bound, taken.
  EXPECT_EQ(security_testing::attachLongIds(in, 1, 256).taken, 1u);
  EXPECT_FALSE(security_testing::connectLongOwner(out, 256).refused);
  EXPECT_TRUE(t.running() && manager_process.running());
}

// Three connectors with ids of 900 KB made the component's profile larger
// than one message: rtc-ctl cat and connect failed while the peer lived.
TEST_F(HostilePeer, HugeConnectorIdsAreRefusedAndTheProfileStillTravels) {
  auto t = testcomp("Testcomp0");
  RTC::Remote::DataPort_var in = security_testing::port(box.names(), "Testcomp0", 0);
  security_testing::limitCalls(in, 10000);
  const auto tally = security_testing::attachLongIds(in, 3, 900 * 1024);
  EXPECT_EQ(tally.taken, 0u);
  EXPECT_TRUE(has(tally.last_reason, "has 921600 bytes, more than 256")) << tally.last_reason;
  auto cat = ctl({"cat", "Testcomp0"});
  EXPECT_EQ(cat.code, 0) << cat.err;
  auto peer_process = testcomp("Testcomp1");
  auto connect = ctl({"connect", "Testcomp1:out", "Testcomp0:in"});
  EXPECT_EQ(connect.code, 0) << connect.err;
}

// A wait asked of a component holds a server thread a minute at most,
// whatever the time-out asked; rtc-ctl deactivate --wait longer than that
// asks again until its own time is used up.
TEST_F(HostilePeer, AWaitForAStateEndsWithinAMinuteAndTheToolAsksAgain) {
  using clock = std::chrono::steady_clock;
  auto t = testcomp("Testcomp0");
  ctlOk({"activate", "Testcomp0"});
  send("Testcomp0", 0, -2);  // its cycle blocks for good: it stays ACTIVE
  ASSERT_TRUE(t.waitForOutput("Testcomp0 got -2\n")) << t.describe();
  RTC::Remote::RTComponent_var c = support::component(box.names(), "Testcomp0");
  security_testing::limitCalls(c, 120000);
  auto forever = std::async(std::launch::async, [&] {
    return security_testing::waitForState(c, RTC::Remote::CREATED, std::numeric_limits<double>::infinity());
  });
  const auto start = clock::now();
  auto deactivate = box.run(BIN_rtc_ctl, {"deactivate", "--wait=61", "Testcomp0"}, {}, std::chrono::seconds(120));
  const auto waited = clock::now() - start;
  EXPECT_NE(deactivate.code, 0);
  EXPECT_TRUE(has(deactivate.err, "Testcomp0 is still ACTIVE after 61")) << deactivate.err;
  EXPECT_GE(waited, std::chrono::seconds(61)) << "rtc-ctl gave up before the time it was given";
  const auto answer = forever.get();
  EXPECT_FALSE(answer.refused) << "an endless wait was not cut short: " << answer.reason;
}

TEST_F(HostilePeer, AConnectLoopFromOneProcessLeavesTheToolsThroughWithBoundedThreads) {
  auto t = testcomp("Testcomp0");
  const unsigned before = threadsOf(t.pid());
  // 300 connections held and each one closed opened again: without a bound
  // a thread each, and the socket's queue full for the tools.
  const std::string socket = box.names().socketDir() + "/Testcomp." + std::to_string(t.pid());
  security_testing::Flood flood(socket, 300);
  ASSERT_TRUE(support::waitUntil([&] { return flood.opened() >= 300; }, 30s)) << flood.opened();

  std::vector<support::Process> cats;
  for (int i = 0; i < 20; ++i) cats.push_back(box.start(BIN_rtc_ctl, {"cat", "Testcomp0"}));
  unsigned most = 0;
  EXPECT_TRUE(support::waitUntil(
      [&] {
        most = std::max(most, threadsOf(t.pid()));
        return std::none_of(cats.begin(), cats.end(), [](support::Process& cat) { return cat.running(); });
      },
      60s, 5ms));
  for (auto& cat : cats) {
    EXPECT_EQ(cat.waitForExit(), 0) << cat.describe();
    EXPECT_TRUE(has(cat.output(), "Testcomp0")) << cat.describe();
  }
  // Its own threads, and the broker's: a thread each for the first 64
  // connections, a pool of 32 for the rest.
  EXPECT_LE(most, before + 64 + 32) << "threads before the flood: " << before;
  // A component of its own reaches it too, told by rtc-ctl to connect.
  auto other = testcomp("Testcomp1");
  const auto connect = ctl({"connect", "Testcomp1:out", "Testcomp0:in"});
  EXPECT_EQ(connect.code, 0) << connect.err;
  EXPECT_TRUE(t.waitForOutput("busy: refusing connections from process " + std::to_string(::getpid()), 30s,
                              support::Stream::Err))
      << t.describe();
  EXPECT_TRUE(t.running());
}

}  // namespace
