// Dozens of programs of one type started at once each hold a name of their
// own, the lowest free ones, and none is left without one: on an empty name
// server, and where a crowd killed before left every name behind, so that
// all of them find the same dead holders together.
#include "layer_fixture.h"

#include <signal.h>

#include <algorithm>
#include <map>
#include <set>

using namespace layer_testing;
using namespace std::chrono_literals;

namespace {

const int kCrowd = 32;

class NamingCrowdTest : public LayerTest {
 protected:
  // The Crowd names bound now.
  std::vector<std::string> crowdNames() {
    std::vector<std::string> out;
    for (const auto& path : components()) {
      const auto slash = path.rfind('/');
      const std::string leaf = path.substr(slash + 1);
      if (leaf.compare(0, 5, "Crowd") == 0) out.push_back(leaf.substr(0, leaf.size() - 4));  // without ".rtc"
    }
    return out;
  }
};

}  // namespace

TEST_F(NamingCrowdTest, ProgramsStartedAtOnceEachHoldADistinctName) {
  std::set<std::string> expected;
  for (int i = 0; i < kCrowd; ++i) expected.insert("Crowd" + std::to_string(i));
  const char* rounds[] = {"on an empty name server", "over the names of a killed crowd",
                          "over the names of a killed crowd, again", "over the names of a killed crowd, a third time"};
  for (const char* round : rounds) {
    SCOPED_TRACE(round);
    std::vector<support::Process> crowd;
    for (int i = 0; i < kCrowd; ++i) crowd.push_back(box.start(BIN_Crowd));
    std::string output;
    const auto describeAll = [&] {
      output.clear();
      for (const auto& p : crowd) output += p.describe();
      return output;
    };

    // Names of a killed crowd stay bound: wait until each is ours.
    std::map<std::string, long> holders;
    const bool all = support::waitUntil(
        [&] {
          holders.clear();
          for (const auto& name : crowdNames()) {
            try {
              holders[name] = client.profile(name).pid;
            } catch (const rtc_client::Error&) {
              // still a dead holder's
            }
          }
          return holders.size() == static_cast<std::size_t>(kCrowd);
        },
        60s, 50ms);
    std::set<std::string> names;
    std::set<long> pids, started;
    for (const auto& [name, pid] : holders) {
      names.insert(name);
      pids.insert(pid);
    }
    for (const auto& p : crowd) started.insert(p.pid());
    ASSERT_TRUE(all) << holders.size() << " names held by live programs\n" << describeAll();
    EXPECT_EQ(names, expected);
    EXPECT_EQ(pids, started) << "each program holds one of the names";
    for (auto& p : crowd) {
      EXPECT_EQ(p.count("held by another live object", support::Stream::Err), 0u) << p.describe();
      EXPECT_TRUE(p.running()) << p.describe();
    }

    // Killed, they leave every name bound to a dead object for the next round.
    for (auto& p : crowd) p.signal(SIGKILL);
    for (auto& p : crowd) EXPECT_TRUE(p.waitForExit(10s).has_value()) << p.describe();
  }
}
