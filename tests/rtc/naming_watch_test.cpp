// A name server that goes away and comes back: records flow on between
// connected components meanwhile (connections hold object references, not
// names), and each program binds its names again where they are missing,
// but never over another live object's.
#include "layer_fixture.h"
#include "support/naming_path.h"

#include <omniORB4/Naming.hh>

#include <fstream>

using support::Stream;
using namespace layer_testing;
using namespace std::chrono_literals;

namespace {

class NamingWatchTest : public LayerTest {
 protected:
  void SetUp() override {
    // A quick watch, so that a test does not wait for the default's rounds.
    std::ofstream conf(box.file("rtc.conf"));
    conf << "naming.check_interval: 0.5\n";
  }

  // One numbered command straight into Peer0:#0 by object reference (no
  // name needed); true once the reader has read the number it makes Peer0
  // write. Numbers rise, so an earlier burst never matches.
  bool exchange(RTC::Remote::DataPort_ptr commands, support::Process& reader) {
    ++number_;
    RTC::TimedLong order{};
    order.data = number_;
    CORBA::Any record;
    record <<= order;
    support::feedAny(commands, record, "Peer0:#0");
    return reader.waitForOutput("Testcomp0 got " + std::to_string(number_) + "\n");
  }

  CosNaming::NamingContext_ptr root() {
    CORBA::Object_var obj = support::orb()->string_to_object(box.names().corbaloc().c_str());
    return CosNaming::NamingContext::_narrow(obj);
  }

  long number_ = 1;
};

}  // namespace

TEST_F(NamingWatchTest, RecordsFlowWhileTheNameServerIsDownAndTheNamesComeBackAfterItsRestart) {
  auto [reader, writer] = writerAndReader();
  auto manager = box.start(BIN_rtc_manager);  // binds manager.mgr, a name of another kind
  ASSERT_TRUE(box.names().waitForName("manager.mgr", 30s)) << manager.describe();
  RTC::Remote::RTComponent_var peer = support::component(box.names(), "Peer0");
  RTC::Remote::DataPort_var commands = peer->get_port(0);

  struct Row {
    const char* legend;
    bool keep_data;  // omniNames replays its own log: the names are back without us
  } rows[] = {{"restarted without its data", false}, {"restarted with its data", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.legend);
    box.names().stop();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(exchange(commands, reader)) << reader.describe() << writer.describe();
    EXPECT_TRUE(reader.running() && writer.running());

    box.names().restart(row.keep_data);
    EXPECT_TRUE(box.names().waitForName("Testcomp0.rtc", 15s)) << reader.describe();
    EXPECT_TRUE(box.names().waitForName("Peer0.rtc", 15s)) << writer.describe();
    EXPECT_TRUE(box.names().waitForName("manager.mgr", 15s)) << manager.describe();
    // Found by name again, the very same processes, and still connected.
    EXPECT_EQ(client.profile("Testcomp0").pid, reader.pid());
    EXPECT_EQ(client.profile("Peer0").pid, writer.pid());
    EXPECT_EQ(components().size(), 2u);
    ASSERT_TRUE(exchange(commands, reader)) << reader.describe() << writer.describe();
  }
  // Bound again once, after the restart that had lost them; the one that
  // kept its data needed nothing.
  EXPECT_EQ(reader.count("bound again", Stream::Err), 1u) << reader.describe();
  EXPECT_EQ(writer.count("bound again", Stream::Err), 1u) << writer.describe();
  EXPECT_EQ(writer.count("dropped", Stream::Err), 0u) << writer.describe();
  EXPECT_EQ(manager.count("bound again", Stream::Err), 1u) << manager.describe();
}

TEST_F(NamingWatchTest, NameHeldByAnotherLiveObjectIsNotTakenBack) {
  auto reader = testcomp("Testcomp0");
  auto other = peer("Peer0");
  std::string ours;
  for (const auto& name : components())
    if (name.find("/Testcomp0.rtc") != std::string::npos) ours = name;
  ASSERT_FALSE(ours.empty());

  // Another live object (Peer0's) now holds Testcomp0's name.
  CosNaming::NamingContext_var names = root();
  CORBA::Object_var squatter = support::component(box.names(), "Peer0");
  names->rebind(support::namingPath(ours), squatter.in());
  ASSERT_TRUE(reader.waitForOutput("held by another live object", 15s, Stream::Err)) << reader.describe();
  CORBA::Object_var holder = box.names().resolve(ours);
  EXPECT_TRUE(holder->_is_equivalent(squatter.in()));
  EXPECT_EQ(reader.count("held by another live object", Stream::Err), 1u) << reader.describe();

  // Once the name is free, it is ours again.
  names->unbind(support::namingPath(ours));
  EXPECT_TRUE(box.names().waitForName("Testcomp0.rtc", 15s)) << reader.describe();
  holder = box.names().resolve(ours);
  EXPECT_FALSE(holder->_is_equivalent(squatter.in()));
  EXPECT_EQ(client.profile("Testcomp0").pid, reader.pid());
  EXPECT_TRUE(other.running());
}
