// rtc-ctl against running components: the connect rules, the life cycle
// commands, dead entries, managers, and what every failure says.
#include "layer_fixture.h"

#include <signal.h>

#include <sstream>

using rtc_client::State;
using namespace layer_testing;
using namespace std::chrono_literals;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The line of rtc-ctl ls about `name`, its columns joined by one space.
std::string entry(const std::string& ls, const std::string& name) {
  std::istringstream lines(ls);
  for (std::string line; std::getline(lines, line);) {
    // The slash before the name and the space after it make the match cover the whole name, so a
    // longer name that merely contains `name` is passed over.
    if (!has(line, "/" + name + " ")) continue;
    std::istringstream words(line);
    std::string joined;
    for (std::string w; words >> w;) joined += (joined.empty() ? "" : " ") + w;
    // Cuts off the context path in front of the name: "h.host_cxt/Testcomp0.rtc   dead" comes back
    // as "Testcomp0.rtc dead".
    return joined.substr(joined.find('/') + 1);
  }
  // No line about the name gives an empty string, which fails the comparison in the caller instead
  // of stopping the test.
  return "";
}

}  // namespace

// The rows share two components, so each connection made is ended before the next row; one left
// over would upset the counts there. A name shared by several ports is settled by data type:
// Testcomp0:in means #0 for Peer0:out but #1 for Peer0:target. Where two candidates have the same
// type, as Peer0's in-ports do, the command must fail and list the indexes to choose from.
TEST_F(LayerTest, CtlConnectChoosesPortsByTypeOrIndex) {
  auto t = testcomp("Testcomp0");
  auto p = peer("Peer0");
  struct Row {
    const char* legend;
    std::string out, in;
    int code;
    std::string joined_instance;  // where the in-port is
    unsigned joined_index;        // and which one the connection landed on
    std::vector<std::string> err_has;
  } rows[] = {
      {"shared name, the TimedLong port fits", "Peer0:out", "Testcomp0:in", 0, "Testcomp0", 0, {}},
      {"shared name, the targetdata port fits", "Peer0:target", "Testcomp0:in", 0, "Testcomp0", 1, {}},
      {"by index", "Peer0:target", "Testcomp0:#1", 0, "Testcomp0", 1, {}},
      {"twin ports of one type are ambiguous",
       "Testcomp0:out",
       "Peer0:in",
       1,
       "",
       0,
       {"ambiguous", "Peer0:#0", "Peer0:#1", "Instance:#index"}},
      {"a twin by index", "Testcomp0:out", "Peer0:#1", 0, "Peer0", 1, {}},
      {"no port of the shared name fits", "Peer0:target", "Peer0:in", 1, "", 0, {"targetdata", "TimedLong"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.legend);
    auto r = ctl({"connect", row.out, row.in});
    EXPECT_EQ(r.code, row.code) << r.err;
    for (const auto& part : row.err_has) EXPECT_TRUE(has(r.err, part)) << r.err;
    if (row.code != 0) continue;
    // Only the instance in front of the colon is compared, so "Peer0:out" has to show up as
    // "connected Peer0".
    EXPECT_TRUE(has(r.out, "connected " + row.out.substr(0, row.out.find(':')))) << r.out;
    // Looks at all ports of the instance, not just the expected one: a connect that joined both
    // ports of a shared name would otherwise pass.
    const auto ports = client.profile(row.joined_instance).ports;
    for (const auto& port : ports)
      EXPECT_EQ(port.connections.size(), port.index == row.joined_index ? 1u : 0u) << port.index;
    // Undone the same way it was made; a second time there is nothing to end.
    EXPECT_EQ(ctlOk({"disconnect", row.out, row.in}), "ended 1 connection\n");
    auto again = ctl({"disconnect", row.out, row.in});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(has(again.err, "not connected")) << again.err;
  }
  // Every connection of one port at once.
  ctlOk({"connect", "Peer0:out", "Testcomp0:in"});
  // Peer0:#0 is an in-port of Peer0 itself, so this out-port now feeds two components, one of them
  // its own. Disconnect with a single argument has to end both.
  ctlOk({"connect", "Peer0:out", "Peer0:#0"});
  EXPECT_EQ(ctlOk({"disconnect", "Peer0:out"}), "ended 2 connections\n");
  for (const auto& port : client.profile("Testcomp0").ports) EXPECT_TRUE(port.connections.empty()) << port.index;
}

// The table pins down three exit codes: 1 when the request was understood but could not be carried
// out, 2 when the command line itself is wrong, and 3 when the name server cannot be reached.
TEST_F(LayerTest, CtlFailuresSayWhatAndWhereWithTheirExitCodes) {
#ifndef GUIDANCE_FAULT_SEAM
  // GTEST_SKIP returns from the test body, so nothing below runs. Without the seam Testcomp1 would
  // accept the activation and the "refused" row could not hold.
  GTEST_SKIP() << "built without the fault seam (GUIDANCE_FAULT_SEAM=OFF): the programs do not read RTC_FAULTS";
#endif
  auto t = testcomp("Testcomp0");
  // The fault is set in the environment of this one process; Testcomp0 starts without it.
  auto refusing = testcomp("Testcomp1", {{"RTC_FAULTS", "activate:the device is busy"}});
  const std::string nowhere = "127.0.0.1:" + std::to_string(support::freePort());
  struct Row {
    const char* legend;
    std::vector<std::string> args;
    support::Env env;
    int code;
    std::vector<std::string> err_has;
  } rows[] = {
      {"no name server",
       {"ls"},
       {{"RTC_NAMESERVERS", nowhere}},
       3,
       {"cannot reach the name server at " + nowhere + ": is omniNames running?"}},
      {"no name server, named on the command line",
       {"-o", "corba.nameservers:" + nowhere, "activate", "Testcomp0"},
       {},
       3,
       {nowhere, "is omniNames running?"}},
      {"unknown instance",
       {"activate", "Nope0"},
       {},
       1,
       {"no component named Nope0", box.names().address(), "Testcomp0"}},
      {"unknown port",
       {"connect", "Testcomp0:nope", "Testcomp0:in"},
       {},
       1,
       {"Testcomp0 has no port named \"nope\"", "Testcomp0:#0", "Testcomp0:#2"}},
      {"port index past the end", {"connect", "Testcomp0:out", "Testcomp0:#9"}, {}, 1, {"no port #9"}},
      {"port without a colon", {"connect", "Testcomp0", "Testcomp0:in"}, {}, 2, {"Instance:port"}},
      {"refused by the component",
       {"activate", "Testcomp1"},
       {},
       1,
       {"cannot activate Testcomp1", "the device is busy"}},
      {"no manager", {"create", "Testcomp"}, {}, 1, {"no manager is bound", "rtc-manager"}},
      {"reset out of the ERROR state", {"reset", "Testcomp0"}, {}, 1, {"cannot reset Testcomp0"}},
      {"one port of a shared name",
       {"disconnect", "Testcomp0:in"},
       {},
       1,
       {"Testcomp0:in names several ports", "Testcomp0:#0", "Testcomp0:#1"}},
      {"no command", {}, {}, 2, {"no command", "usage: rtc-ctl"}},
      {"unknown command", {"frob"}, {}, 2, {"unknown command 'frob'"}},
      {"missing argument", {"cat"}, {}, 2, {"cat takes one component name"}},
      {"bad option", {"-o", "novalue", "ls"}, {}, 2, {"key:value"}},
      {"bad configuration value", {"-o", "exec_cxt.periodic.rate:fast", "ls"}, {}, 2, {"exec_cxt.periodic.rate"}},
      {"unknown option of a command", {"ls", "--long"}, {}, 2, {"unknown option '--long' of ls"}},
      {"bad wait", {"deactivate", "--wait=soon", "Testcomp0"}, {}, 2, {"--wait"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.legend);
    auto r = ctl(row.args, row.env);
    EXPECT_EQ(r.code, row.code) << r.err;
    for (const auto& part : row.err_has) EXPECT_TRUE(has(r.err, part)) << r.err;
    // rfind with position 0 can match only at the very start, so this asks whether the message
    // begins with the program's name.
    EXPECT_TRUE(r.err.rfind("rtc-ctl: ", 0) == 0) << r.err;
  }
  // A refused activation leaves the component in INACTIVE; it does not move to ERROR.
  EXPECT_EQ(client.state("Testcomp1"), State::Inactive);
}

TEST_F(LayerTest, CtlListsStatesMarksDeadEntriesAndCleansThem) {
  auto dead = testcomp("Testcomp0");
  auto alive = testcomp("Testcomp1");
  ctlOk({"activate", "Testcomp1"});
  // SIGKILL gives the process no chance to unbind its name, which is how a dead entry comes about.
  // The wait that follows makes sure it is gone before ls asks for it.
  dead.signal(SIGKILL);
  ASSERT_TRUE(dead.waitForExit());

  const std::string ls = ctlOk({"ls"});
  EXPECT_EQ(entry(ls, "Testcomp0.rtc"), "Testcomp0.rtc dead") << ls;
  EXPECT_EQ(entry(ls, "Testcomp1.rtc"), "Testcomp1.rtc ACTIVE") << ls;
  auto r = ctl({"activate", "Testcomp0"});
  // The name is still bound but nobody answers behind it, hence 3, the code for something
  // unreachable, and not the 1 given for a name that is not bound at all.
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_TRUE(has(r.err, "cannot activate Testcomp0: cannot reach Testcomp0")) << r.err;
  EXPECT_TRUE(has(r.err, "rtc-ctl clean")) << r.err;

  // A silent second name server costs a warning, not the listing.
  const std::string nowhere = "127.0.0.1:" + std::to_string(support::freePort());
  // The address nobody answers at comes first in the list, so ls has to carry on past the failure
  // to reach the server that holds the entries.
  auto both = ctl({"ls"}, {{"RTC_NAMESERVERS", nowhere + "," + box.names().address()}});
  EXPECT_EQ(both.code, 0) << both.err;
  EXPECT_EQ(entry(both.out, "Testcomp1.rtc"), "Testcomp1.rtc ACTIVE") << both.out;
  EXPECT_TRUE(has(both.err, "warning: ") && has(both.err, nowhere)) << both.err;

  // A stopped process is not dead: it is shown as such and not cleaned.
  alive.signal(SIGSTOP);
  // A signal is delivered asynchronously: signal() may return before the process has stopped, and
  // an ls run too early would still get an answer from it.
  ASSERT_TRUE(support::waitUntil([&] { return isStopped(alive.pid()); }, 10s));
  EXPECT_EQ(entry(ctlOk({"ls"}), "Testcomp1.rtc"), "Testcomp1.rtc no answer");
  // Has to run before SIGCONT, since the point is that clean spares a process that is bound and
  // silent but still exists.
  const std::string cleaned = ctlOk({"clean"});
  alive.signal(SIGCONT);
  EXPECT_TRUE(has(cleaned, "removed ") && has(cleaned, "/Testcomp0.rtc")) << cleaned;
  EXPECT_FALSE(has(cleaned, "Testcomp1")) << cleaned;
  const std::string after = ctlOk({"ls"});
  EXPECT_FALSE(has(after, "Testcomp0")) << after;
  EXPECT_TRUE(has(after, "Testcomp1")) << after;
}

TEST_F(LayerTest, CtlDeactivateWaitsForTheRunningCycle) {
  auto t = testcomp("Testcomp0");
  ctlOk({"activate", "Testcomp0"});
  send("Testcomp0", 0, -3);  // a cycle that sleeps five seconds
  // The cycle must have begun before deactivate is sent. Otherwise the request could be met
  // between two cycles, and the short wait below would succeed.
  ASSERT_TRUE(t.waitForOutput("Testcomp0 got -3\n")) << t.describe();
  // Half a second runs out well inside the five-second cycle, so the command gives up with code 1
  // while the state is still ACTIVE.
  auto early = ctl({"deactivate", "--wait=0.5", "Testcomp0"});
  EXPECT_EQ(early.code, 1) << early.err;
  EXPECT_TRUE(has(early.err, "Testcomp0 is still ACTIVE after 0.5 s")) << early.err;
  // Without a number, --wait has to last through the rest of the sleeping cycle, some four seconds
  // or more.
  auto r = ctl({"deactivate", "--wait", "Testcomp0"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(client.state("Testcomp0"), State::Inactive);
  EXPECT_TRUE(t.waitForOutput("Testcomp0 deactivated\n")) << t.describe();
}

TEST_F(LayerTest, CtlDrivesAManagerAndEndsComponents) {
  auto manager = startManager({BIN_Testcomp_module});
  // The failed load must also leave the manager usable, as the next commands go to the same one.
  auto missing = ctl({"load", box.file("NoSuch.so")});
  EXPECT_EQ(missing.code, 1) << missing.err;
  EXPECT_TRUE(has(missing.err, "cannot load " + box.file("NoSuch.so"))) << missing.err;

  ctlOk({"load", BIN_Testcomp_module});
  EXPECT_EQ(ctlOk({"create", "Testcomp"}), "Testcomp0\n");
  // Names the same manager explicitly. The instance number goes up because Testcomp0 is taken.
  EXPECT_EQ(ctlOk({"create", "--manager", "manager", "Testcomp"}), "Testcomp1\n");
  const std::string ls = ctlOk({"ls"});
  EXPECT_EQ(entry(ls, "manager.mgr"), "manager.mgr manager") << ls;
  EXPECT_EQ(entry(ls, "Testcomp0.rtc"), "Testcomp0.rtc INACTIVE") << ls;

  ctlOk({"rate", "Testcomp0", "20"});
  EXPECT_EQ(ctlOk({"rate", "Testcomp0"}), "20 Hz configured, 0.00 Hz measured\n") << "inactive: no cycles";
  ctlOk({"activate", "Testcomp0"});
  // The measured rate starts from zero, so it is polled until it comes near the configured 20 Hz;
  // 15 to 25 leaves room for a busy machine. sscanf returns 1 only if the text up to the number
  // matched, so a wrong configured rate never passes.
  EXPECT_TRUE(support::waitUntil(
      [&] {
        double measured = 0;
        return std::sscanf(ctlOk({"rate", "Testcomp0"}).c_str(), "20 Hz configured, %lf Hz measured", &measured) == 1 &&
               measured > 15 && measured < 25;
      },
      10s))
      << ctlOk({"rate", "Testcomp0"});

  // Ending one component leaves the manager and the other running.
  ctlOk({"exit", "--wait", "Testcomp0"});
  // Checked once, without polling: when exit --wait returns, the name must already be unbound.
  EXPECT_FALSE(box.names().hasName("Testcomp0.rtc"));
  EXPECT_TRUE(box.names().hasName("Testcomp1.rtc"));
  EXPECT_TRUE(manager.running());
}
