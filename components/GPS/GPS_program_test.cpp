// The GPS program as it runs on a vehicle: the simulated receiver appears
// at "/dev/ttyUSB0" inside a private mount namespace (the host's devices
// are never touched), the program registers with a private name server,
// and a peer component of this test sends it an order and takes its fix.
#include "BasicDataType.hh"
#include "NavData.hh"

#include <rtc/client/client.h>
#include <rtc/rtc.h>

#include "GPS_expected.h"
#include "nmea_sim.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace gps_testing;
using namespace support;

// The other end of GPS's ports: "order" feeds its "in", "fix" takes its "out".
class Peer : public RTC::DataFlowComponentBase {
 public:
  explicit Peer(RTC::Manager* manager)
      : RTC::DataFlowComponentBase(manager), m_order(), m_orderOut("order", m_order), m_fix(), m_fixIn("fix", m_fix) {
    registerPort(*(new RTC::DataOutPort("order", m_orderOut)));
    registerPort(*(new RTC::DataInPort("fix", m_fixIn)));
  }

  void sendOrder(CORBA::Long data) {
    m_order.data = data;
    m_orderOut.write();
  }
  bool hasFix() { return m_fixIn.isNew(); }
  gpsdata fix() {
    m_fixIn.read();
    return m_fix;
  }

 private:
  RTC::TimedLong m_order;
  RTC::OutPort<RTC::TimedLong> m_orderOut;
  gpsdata m_fix;
  RTC::InPort<gpsdata> m_fixIn;
};

// clang-format off
const char* const peer_spec[] = {"implementation_id", "Peer", "type_name", "Peer", nullptr};
// clang-format on

// This process's manager, on the sandbox's name server, with one Peer.
Peer* startPeer(Sandbox& box) {
  static std::string program = "GPS_program_test", option = "-o",
                     servers = "corba.nameservers:" + box.names().address();
  static char* argv[] = {&program[0], &option[0], &servers[0], nullptr};
  RTC::Manager* manager = RTC::Manager::init(3, argv);
  if (!manager->activateManager()) return nullptr;
  RTC::Properties profile(peer_spec);
  manager->registerFactory(profile, RTC::Create<Peer>, RTC::Delete<Peer>);
  Peer* peer = dynamic_cast<Peer*>(manager->createComponent("Peer"));
  // Runs the manager's own threads; a manager with no component would end.
  if (peer != nullptr) manager->runManager(true);
  return peer;
}

// This process's Peer joined to GPS0 (its orders to "in"; with `take_fixes`
// "out" to the Peer's "fix" too), and GPS0 activated. Null, with the failure
// told, when that cannot be done.
Peer* driveGps(Sandbox& box, const Process& gps, bool take_fixes) {
  Peer* peer = startPeer(box);
  if (peer == nullptr) {
    ADD_FAILURE() << "no Peer in this process";
    return nullptr;
  }
  rtc_client::Client client({box.names().address()});
  try {
    client.waitForComponent("Peer0", 10);
    client.connect("Peer0:order", "GPS0:in");
    if (take_fixes) client.connect("GPS0:out", "Peer0:fix");
    client.activate("GPS0");
  } catch (const rtc_client::Error& e) {
    ADD_FAILURE() << e.what() << "\n" << gps.describe();
    return nullptr;
  }
  return peer;
}

// The unshare options under which with-device can put `terminal` at the
// device path here: a mount namespace, or where only root may have one, a
// user namespace with it. Empty, with the reasons in `why`, where neither
// works.
std::vector<std::string> privateMounts(Sandbox& box, const std::string& terminal, std::string& why) {
  const std::vector<std::vector<std::string>> choices = {{"-m"}, {"-r", "-m"}};
  for (const auto& options : choices) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--propagation", "private", BIN_with_device, terminal, box.file("probe"), "/bin/true"});
    RunResult probe = run(box.dir(), "/usr/bin/unshare", args);
    if (probe.code == 0) return options;
    std::string command = "unshare";
    for (const std::string& option : options) command += " " + option;
    std::string said = probe.err.substr(0, probe.err.find_last_not_of("\n") + 1);
    why += (why.empty() ? "" : "; ") + command + ": exit " + std::to_string(probe.code) + ", " + said;
  }
  why = "private mount namespaces are not permitted here (" + why + ")";
  return {};
}

bool exists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

TEST(GPSProgram, ReadsTheReceiverAtItsDevicePathAndSendsTheFixToAPeer) {
  Sandbox box;
  const bool host_had_device = exists("/dev/ttyUSB0");
  component_testing::NmeaSim sim(BIN_nmea_sim, box.dir(), valid);
  std::string why;
  std::vector<std::string> unshare = privateMounts(box, sim.terminal(), why);
  if (unshare.empty()) GTEST_SKIP() << why;
  unshare.insert(unshare.end(),
                 {"--propagation", "private", BIN_with_device, sim.terminal(), box.file("stage"), BIN_GPS});
  Process gps = box.start("/usr/bin/unshare", unshare);
  ASSERT_TRUE(box.names().waitForName("GPS0.rtc")) << gps.describe();
  EXPECT_EQ(exists("/dev/ttyUSB0"), host_had_device) << "the host's /dev was changed";

  Peer* peer = driveGps(box, gps, true);
  ASSERT_NE(peer, nullptr);
  peer->sendOrder(1);
  ASSERT_TRUE(waitUntil([&] { return peer->hasFix(); }, 10s)) << gps.describe();
  expectValidFix(peer->fix());

  ASSERT_TRUE(gps.waitForOutput("********** Data Sending END **********\n", 10s)) << gps.describe();
  EXPECT_EQ(gps.output(), std::string(start_banner) + valid_console);

  rtc_client::Client({box.names().address()}).exit("GPS0", 10);
  EXPECT_EQ(gps.waitForExit(10s), 0) << gps.describe();
  EXPECT_EQ(exists("/dev/ttyUSB0"), host_had_device) << "the host's /dev was changed";
  RTC::Manager::instance()->shutdown();
}

// Its own exit, after it has said what failed: the program ends with code 1.
TEST(GPSProgram, WithoutItsDeviceTheProgramSaysSoAndEndsWithCode1) {
  Sandbox box;
  std::string why;
  std::vector<std::string> unshare = privateMounts(box, "-", why);
  // Without a /dev of its own, only where the host has no receiver to open.
  if (unshare.empty() && exists("/dev/ttyUSB0")) GTEST_SKIP() << "a receiver is attached here, and " << why;
  Process gps = [&] {
    if (!unshare.empty()) {
      unshare.insert(unshare.end(), {"--propagation", "private", BIN_with_device, "-", box.file("stage"), BIN_GPS});
      return box.start("/usr/bin/unshare", unshare);
    }
    return box.start(BIN_GPS);
  }();
  ASSERT_TRUE(box.names().waitForName("GPS0.rtc")) << gps.describe();

  Peer* peer = driveGps(box, gps, false);
  ASSERT_NE(peer, nullptr);
  peer->sendOrder(1);
  EXPECT_EQ(gps.waitForExit(10s), 1) << gps.describe();
  EXPECT_NE(gps.output(Stream::Err).find("/dev/ttyUSB0: No such file or directory\n"), std::string::npos)
      << gps.describe();
  EXPECT_FALSE(box.names().hasName("GPS0.rtc"));
  RTC::Manager::instance()->shutdown();
}

}  // namespace
