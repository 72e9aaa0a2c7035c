// A holder of a name that is stopped does not answer a ping in time, but
// it is not dead: it keeps its name and the next program takes the next
// number. Its endpoint is TCP, so only the ping can tell.
#include "layer_fixture.h"

#include <signal.h>

using namespace layer_testing;
using namespace std::chrono_literals;

TEST_F(LayerTest, AStoppedHolderKeepsItsName) {
  auto stopped = box.start(BIN_Testcomp, {"-ORBendPoint", "giop:tcp:127.0.0.1:"});
  client.waitForComponent("Testcomp0", 30);
  CORBA::Object_var holder = support::component(box.names(), "Testcomp0");
  std::string path;
  for (const auto& name : components())
    if (name.find("/Testcomp0.rtc") != std::string::npos) path = name;
  ASSERT_FALSE(path.empty());

  stopped.signal(SIGSTOP);
  ASSERT_TRUE(support::waitUntil([&] { return isStopped(stopped.pid()); }, 10s));
  auto next = testcomp("Testcomp1");
  CORBA::Object_var now = box.names().resolve(path);
  EXPECT_TRUE(now->_is_equivalent(holder.in())) << next.describe();
  EXPECT_EQ(next.count("taking over", support::Stream::Err), 0u) << next.describe();
  stopped.signal(SIGCONT);
}
