// The layer across processes: programs and modules, ports, the reading
// rule, writers that never wait, dead peers, orderly ends, and a numbered
// sequence through connected ports.
#include "layer_fixture.h"

#include <rtc/Manager.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <thread>

using rtc_client::PortKind;
using rtc_client::State;
using support::Stream;
using namespace layer_testing;
using namespace std::chrono_literals;

INSTANTIATE_TEST_SUITE_P(Transports, LayerPorts, ::testing::Values("shared_memory", "corba_cdr"),
                         [](const ::testing::TestParamInfo<const char*>& row) { return std::string(row.param); });

TEST_F(LayerTest, ProgramWithNoArgumentsRegistersItsTypeAndCreatesOneInstance) {
  auto p = testcomp("Testcomp0");
  auto info = client.profile("Testcomp0");
  EXPECT_EQ(info.type, "Testcomp");
  EXPECT_EQ(info.pid, p.pid());
  EXPECT_EQ(info.state, State::Inactive);
  ASSERT_FALSE(info.properties.empty());
  EXPECT_EQ(info.properties.front(), (std::pair<std::string, std::string>{"implementation_id", "Testcomp"}));
  // One instance, and only one, whatever the program does after start-up.
  EXPECT_EQ(components().size(), 1u) << box.names().names().size();
  EXPECT_EQ(p.count("created ", Stream::Err), 1u) << p.describe();
  EXPECT_EQ(ctlOk({"ls"}).find("Testcomp1"), std::string::npos);
}

TEST_F(LayerTest, ModuleLoadedIntoAManagerRegistersItsTypeAndCreatesNone) {
  auto manager = startManager({BIN_Testcomp_module});
  ctlOk({"load", BIN_Testcomp_module});
  auto types = client.factoryTypes("");
  EXPECT_NE(std::find(types.begin(), types.end(), "Testcomp"), types.end());
  EXPECT_TRUE(components().empty());
  // Created on request only.
  EXPECT_EQ(ctlOk({"create", "Testcomp"}), "Testcomp0\n");
  EXPECT_EQ(components().size(), 1u);
  EXPECT_TRUE(manager.running());
}

TEST_F(LayerTest, AComponentThatEndsItselfInAManagerLeavesItRunningAndSaysSo) {
  auto manager = startManager({BIN_Testcomp_module});
  ctlOk({"load", BIN_Testcomp_module});
  EXPECT_EQ(ctlOk({"create", "Testcomp"}), "Testcomp0\n");
  ctlOk({"activate", "Testcomp0"});
  send("Testcomp0", 0, -1);
  ASSERT_TRUE(box.names().waitForNoName("Testcomp0.rtc")) << manager.describe();
  ASSERT_TRUE(manager.waitForOutput("Testcomp0 ended itself; the manager keeps running\n", 10s, Stream::Err))
      << manager.describe();
  EXPECT_TRUE(manager.running());
  // Its other components are its own business: taken down, it ended in order.
  manager.signal(SIGTERM);
  EXPECT_EQ(manager.waitForExit(30s), 0) << manager.describe();
}

TEST_F(LayerTest, PortListShowsBothPortsNamedIn) {
  auto p = testcomp("Testcomp0");
  auto ports = client.profile("Testcomp0").ports;
  ASSERT_EQ(ports.size(), 3u);
  struct Expected {
    const char* name;
    PortKind kind;
    const char* type;
    const char* id;
  } expected[] = {{"in", PortKind::In, "TimedLong", "IDL:RTC/TimedLong:1.0"},
                  {"in", PortKind::In, "targetdata", "IDL:targetdata:1.0"},
                  {"out", PortKind::Out, "TimedLong", "IDL:RTC/TimedLong:1.0"}};
  for (unsigned i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ports[i].index, i);
    EXPECT_EQ(ports[i].name, expected[i].name);
    EXPECT_EQ(ports[i].kind, expected[i].kind);
    EXPECT_EQ(ports[i].data_type, expected[i].type);
    EXPECT_EQ(ports[i].repository_id, expected[i].id);
    EXPECT_FALSE(ports[i].transfer_kinds.empty());
  }
  const std::string cat = ctlOk({"cat", "Testcomp0"});
  EXPECT_NE(cat.find("#0 in  \"in\"  TimedLong"), std::string::npos) << cat;
  EXPECT_NE(cat.find("#1 in  \"in\"  targetdata"), std::string::npos) << cat;
}

TEST_F(LayerTest, ConnectingPortsOfDifferentTypesFailsNamingBoth) {
  auto p = testcomp("Testcomp0");
  auto r = ctl({"connect", "Testcomp0:out", "Testcomp0:#1"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("TimedLong"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("targetdata"), std::string::npos) << r.err;
  for (const auto& port : client.profile("Testcomp0").ports) EXPECT_TRUE(port.connections.empty()) << port.name;
}

TEST_F(LayerTest, OnlyTheNewestRecordIsReadAndOnlyOnce) {
  auto p = testcomp("Testcomp0");
  // Two records while nothing reads: the first is never seen.
  send("Testcomp0", 0, 5);
  send("Testcomp0", 0, 6);
  ctlOk({"activate", "Testcomp0"});
  ASSERT_TRUE(p.waitForOutput("Testcomp0 got 6\n")) << p.describe();
  // Later cycles (each shown by a target it prints) find nothing new.
  sendTarget("Testcomp0", 1, 1, 1);
  ASSERT_TRUE(p.waitForOutput("Testcomp0 target 1.000000 1.000000\n")) << p.describe();
  sendTarget("Testcomp0", 1, 2, 2);
  ASSERT_TRUE(p.waitForOutput("Testcomp0 target 2.000000 2.000000\n")) << p.describe();
  EXPECT_EQ(numbersGot(p, "Testcomp0"), std::vector<long>{6});
}

TEST_F(LayerTest, SingleEntryBufferReadsZeroBeforeAnyWriteAndTheLastValueAfter) {
  auto p = testcomp("Testcomp0");
  ctlOk({"activate", "Testcomp0"});
  // Cycles that read the target port before anything was written to it:
  // it reads zero, so the component prints no target.
  send("Testcomp0", 0, 1);
  ASSERT_TRUE(p.waitForOutput("Testcomp0 got 1\n")) << p.describe();
  send("Testcomp0", 0, 2);
  ASSERT_TRUE(p.waitForOutput("Testcomp0 got 2\n")) << p.describe();
  EXPECT_EQ(p.count("target"), 0u) << p.output();

  // Two targets between reads: the slot holds the last.
  ctlOk({"deactivate", "--wait", "Testcomp0"});
  sendTarget("Testcomp0", 1, 3, 4);
  sendTarget("Testcomp0", 1, 5, 6);
  ctlOk({"activate", "Testcomp0"});
  send("Testcomp0", 0, 3);
  ASSERT_TRUE(p.waitForOutput("Testcomp0 got 3\n")) << p.describe();
  // It goes on reading the same value, cycle after cycle, with nothing new.
  send("Testcomp0", 0, 4);
  ASSERT_TRUE(p.waitForOutput("Testcomp0 got 4\n")) << p.describe();
  EXPECT_EQ(p.count("Testcomp0 target 5.000000 6.000000\n"), 1u) << p.output();
  EXPECT_EQ(p.count("target"), 1u) << p.output();
}

TEST_P(LayerPorts, WriterIsNotHeldUpByAStoppedPeer) {
  auto [reader, writer] = writerAndReader();

  reader.signal(SIGSTOP);
  ASSERT_TRUE(support::waitUntil([pid = reader.pid()] { return isStopped(pid); }, 10s));
  send("Peer0", 0, 5000);
  EXPECT_TRUE(writer.waitForOutput("Peer0 wrote 5000\n", 20s)) << writer.describe();
  send("Peer0", 0, 3000);
  EXPECT_TRUE(writer.waitForOutput("Peer0 wrote 3000\n", 20s)) << writer.describe();
  EXPECT_TRUE(isStopped(reader.pid()));

  // Woken again, the reader gets what is written from then on.
  reader.signal(SIGCONT);
  send("Peer0", 0, 6000);
  EXPECT_TRUE(reader.waitForOutput("Testcomp0 got 6000\n", 20s)) << reader.describe() << writer.describe();
}

// One thread sends to every connection of an out-port: a stopped peer must
// not hold it. The call time-out is longer than the waits below, so a send
// or a check held by the stopped peer would keep the live one waiting.
TEST_P(LayerPorts, AStoppedPeerHoldsNoneOfTheOtherConnectionsOfItsOutPort) {
  {
    std::ofstream conf(box.file("rtc.conf"), std::ios::app);
    conf << "dataport.call_timeout: 60\n";
  }
  auto [reader, writer] = writerAndReader();
  auto live = testcomp("Testcomp1");
  ctlOk({"connect", "Peer0:out", "Testcomp1:in"});
  ctlOk({"activate", "Testcomp1"});

  reader.signal(SIGSTOP);
  ASSERT_TRUE(support::waitUntil([pid = reader.pid()] { return isStopped(pid); }, 10s));
  // Far more than a socket holds goes to the stopped one, in bursts.
  for (long n : {20000L, 20001L, 20002L}) {
    send("Peer0", 0, n);
    EXPECT_TRUE(live.waitForOutput("Testcomp1 got " + std::to_string(n) + "\n", 20s)) << live.describe();
  }
  // Woken, the reader first works off what its socket held; under a
  // sanitizer that alone can take many seconds, so both get longer here.
  reader.signal(SIGCONT);
  send("Peer0", 0, 9000);
  EXPECT_TRUE(reader.waitForOutput("Testcomp0 got 9000\n", 60s)) << reader.describe() << writer.describe();
  EXPECT_TRUE(live.waitForOutput("Testcomp1 got 9000\n", 60s)) << live.describe();
}

TEST_P(LayerPorts, PeerStoppedLongerThanTheCallTimeoutStaysConnected) {
  // Short call time-outs, so that a stop of a few seconds outlasts several
  // of them: a peer that does not answer in time is hung, not gone.
  {
    std::ofstream conf(box.file("rtc.conf"), std::ios::app);
    conf << "dataport.call_timeout: 0.2\n";
  }
  auto [reader, writer] = writerAndReader();

  reader.signal(SIGSTOP);
  ASSERT_TRUE(support::waitUntil([pid = reader.pid()] { return isStopped(pid); }, 10s));
  for (long n = 2; n <= 20; ++n) {
    send("Peer0", 0, n);
    std::this_thread::sleep_for(150ms);  // paces the writer; nothing waits on it
  }
  reader.signal(SIGCONT);
  send("Peer0", 0, 7000);
  EXPECT_TRUE(reader.waitForOutput("Testcomp0 got 7000\n", 20s)) << reader.describe() << writer.describe();
  EXPECT_EQ(writer.count("dropped", Stream::Err), 0u) << writer.describe();
  EXPECT_FALSE(client.profile("Peer0").ports[2].connections.empty());
}

TEST_P(LayerPorts, KilledPeerIsDroppedAndItsNameTakenOverByItsRestart) {
  auto [reader, writer] = writerAndReader();

  reader.signal(SIGKILL);
  ASSERT_TRUE(reader.waitForExit());
  send("Peer0", 0, 10);
  auto connected = [&] { return !client.profile("Peer0").ports[2].connections.empty(); };
  EXPECT_TRUE(support::waitUntil([&] { return !connected(); }, 30s, 100ms)) << writer.describe();
  EXPECT_EQ(writer.count("dropped", Stream::Err), 1u) << writer.describe();

  // The dead entry is still bound; a restart takes it over.
  EXPECT_EQ(client.list().size(), 2u);
  EXPECT_EQ(client.state("Peer0"), State::Active);
  EXPECT_THROW(client.state("Testcomp0"), rtc_client::Error);
  auto again = testcomp("Testcomp0");
  EXPECT_EQ(client.profile("Testcomp0").pid, again.pid());
  EXPECT_EQ(components().size(), 2u);  // Testcomp0 and Peer0, no Testcomp1
}

TEST_F(LayerTest, SigtermEndsTheProgramAndLeavesNoNameBound) {
  struct Row {
    const char* legend;
    bool activate;
    long command;  // sent before the signal, 0 for none
    int code;      // expected exit code
    bool again;    // a second SIGTERM once the first is being acted on
  } rows[] = {
      {"inactive", false, 0, 0, false},
      {"active", true, 7, 0, false},
      // Not ended in order: the grace time ran out.
      {"stuck in a read that never returns", true, -2, 1, false},
      // Not waited for: the program ends by the signal.
      {"stuck, and sent SIGTERM again", true, -2, 128 + SIGTERM, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.legend);
    auto p = testcomp("Testcomp0");
    if (row.activate) ctlOk({"activate", "Testcomp0"});
    if (row.command != 0) {
      send("Testcomp0", 0, row.command);
      ASSERT_TRUE(p.waitForOutput("Testcomp0 got " + std::to_string(row.command) + "\n")) << p.describe();
    }
    p.signal(SIGTERM);
    if (row.again) {
      ASSERT_TRUE(p.waitForOutput("ending every component", 10s, Stream::Err)) << p.describe();
      p.signal(SIGTERM);
      EXPECT_TRUE(p.waitForOutput("Terminated again: ending at once", 10s, Stream::Err)) << p.describe();
    }
    auto code = p.waitForExit(30s);
    ASSERT_TRUE(code) << p.describe();
    EXPECT_EQ(*code, row.code) << p.describe();
    EXPECT_TRUE(components().empty()) << p.describe();
  }
}

// The manager's threads would otherwise go on using the broker while the
// process tears the broker library down, and the names stay bound.
TEST_F(LayerTest, AProgramWhoseMainReturnsWithTheManagerRunningEndsItInOrder) {
  auto p = startComponent(BIN_Peer, "Peer0", {{"PEER_RETURN_ON_DEACTIVATE", "1"}});
  ctlOk({"activate", "Peer0"});
  ctlOk({"deactivate", "Peer0"});
  EXPECT_EQ(p.waitForExit(30s), 0) << p.describe();
  EXPECT_TRUE(p.waitForOutput("main returns\n")) << p.describe();
  EXPECT_TRUE(components().empty()) << p.describe();
}

TEST_F(LayerTest, TheLastComponentsExitEndsTheProgramWithCode1OnlyWhenItEndedItself) {
  struct Row {
    const char* legend;
    bool own;    // exit() from its onExecute, else rtc-ctl exit
    bool stuck;  // rtc-ctl exit while a cycle never returns
    int code;
  } rows[] = {
      {"exit() from its own onExecute", true, false, 1},
      {"rtc-ctl exit", false, false, 0},
      // Not waited for past the grace time; still the end that was asked.
      {"rtc-ctl exit while stuck in a read that never returns", false, true, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.legend);
    auto p = testcomp("Testcomp0");
    ctlOk({"activate", "Testcomp0"});
    if (row.stuck) {
      send("Testcomp0", 0, -2);
      ASSERT_TRUE(p.waitForOutput("Testcomp0 got -2\n")) << p.describe();
    }
    if (row.own)
      send("Testcomp0", 0, -1);
    else
      ctlOk({"exit", "Testcomp0"});
    EXPECT_EQ(p.waitForExit(30s), row.code) << p.describe();
    EXPECT_TRUE(components().empty());
    if (row.stuck) {
      EXPECT_EQ(p.count("still in a cycle 2.0 s after the exit was asked: Testcomp0; ending the program", Stream::Err),
                1u)
          << p.describe();
    }
  }
}

TEST_F(LayerTest, AProgramWhoseManagerCannotComeUpSaysWhyAndEndsWithCode1) {
  auto holder = box.start(BIN_rtc_manager);
  ASSERT_TRUE(box.names().waitForName("manager.mgr", 30s)) << holder.describe();
  struct Row {
    const char* legend;
    std::string program;
    std::vector<std::string> args;
    std::string err_has;
  } rows[] = {
      {"a module that cannot be preloaded",
       BIN_rtc_manager,
       {"-o", "manager.name:other", "-o", "manager.modules.preload:Nosuch"},
       "cannot load Nosuch"},
      {"its name held by a live manager", BIN_rtc_manager, {}, "choose another name with -o manager.name:NAME"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.legend);
    auto r = box.run(row.program, row.args);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(row.err_has), std::string::npos) << r.err;
  }
  // What they had bound on the way is gone again; the first manager's name stays.
  EXPECT_FALSE(box.names().hasName("other.mgr"));
  EXPECT_TRUE(box.names().hasName("manager.mgr"));
  EXPECT_TRUE(components().empty());
}

// A name server that is not there or does not answer is no fault of the
// program: it ends with the layer's own code for it, so that whoever
// started it can tell this from a failure of its own and try again later.
TEST_F(LayerTest, AProgramThatNoNameServerAnswersEndsWithItsOwnCode) {
  const std::string nowhere = "unix:" + box.file("nowhere");  // nothing listens there
  struct Row {
    const char* legend;
    std::string program;
    std::vector<std::string> args;
    bool stopped;  // the sandbox's name server, stopped for the run
    std::string err_has;
  } rows[] = {
      {"no name server",
       BIN_Testcomp,
       {"-o", "corba.nameservers:" + nowhere},
       false,
       "cannot reach the name server at " + nowhere},
      {"a stopped name server", BIN_Testcomp, {}, true, "does not answer: is omniNames stopped?"},
      {"a stopped name server under a manager", BIN_rtc_manager, {}, true, "does not answer: is omniNames stopped?"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.legend);
    if (row.stopped) {
      ASSERT_EQ(kill(box.names().pid(), SIGSTOP), 0);
    }
    auto r = box.run(row.program, row.args);
    if (row.stopped) kill(box.names().pid(), SIGCONT);
    EXPECT_EQ(r.code, 75) << r.err;
    EXPECT_EQ(RTC::kNameServerSilentExit, 75) << "the documented code";
    EXPECT_NE(r.err.find(row.err_has), std::string::npos) << r.err;
  }
  EXPECT_TRUE(components().empty());
}

TEST_P(LayerPorts, NumberedSequenceCrossesConnectedPortsIntact) {
  auto first = testcomp("Testcomp0");
  auto second = testcomp("Testcomp1");
  ctlOk({"connect", "Testcomp0:out", "Testcomp1:in"});
  ctlOk({"activate", "Testcomp0", "Testcomp1"});
  // One at a time: each number is read on the far side before the next.
  std::vector<long> sent(20);
  std::iota(sent.begin(), sent.end(), 1);
  for (long n : sent) {
    send("Testcomp0", 0, n);
    ASSERT_TRUE(second.waitForOutput("Testcomp1 got " + std::to_string(n) + "\n")) << second.describe();
  }
  EXPECT_EQ(numbersGot(first, "Testcomp0"), sent);
  EXPECT_EQ(numbersGot(second, "Testcomp1"), sent);
}

TEST_P(LayerPorts, BurstArrivesWholeAndInOrder) {
  auto [reader, writer] = writerAndReader();
  // Fewer records than a connection queues: none may be lost.
  const long n = 50;
  const auto before = numbersGot(reader, "Testcomp0").size();
  send("Peer0", 0, n);
  ASSERT_TRUE(reader.waitForOutput("Testcomp0 got " + std::to_string(n) + "\n")) << reader.describe();
  auto in = client.profile("Testcomp0").ports[0];
  const std::pair<std::string, std::string> received{"received", std::to_string(n + 1)};
  EXPECT_NE(std::find(in.counters.begin(), in.counters.end(), received), in.counters.end())
      << "Testcomp0:#0 does not count " << n << " more received";
  // Read newest first: whatever was read came in rising order.
  auto all = numbersGot(reader, "Testcomp0");
  const std::vector<long> got(all.begin() + static_cast<long>(before), all.end());
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
}

TEST_F(LayerTest, KeptReferenceAnswersWithoutTheNameServerAndFollowsARestart) {
  rtc_client::Options options;
  options.nameservers = {box.names().address()};
  options.keep_references = true;
  rtc_client::Client keeping(options);
  auto first = testcomp("Testcomp0");
  EXPECT_EQ(keeping.profile("Testcomp0").pid, first.pid());

  // The reference kept is asked directly, with no name server to walk.
  box.names().stop();
  EXPECT_EQ(keeping.profile("Testcomp0").pid, first.pid());
  EXPECT_THROW(client.profile("Testcomp0"), rtc_client::Error);
  box.names().restart(true);

  // Once the kept reference fails, the name is looked up again.
  first.signal(SIGKILL);
  ASSERT_TRUE(first.waitForExit());
  auto again = testcomp("Testcomp0");
  EXPECT_EQ(keeping.profile("Testcomp0").pid, again.pid());
}

// However a connection ends, neither side keeps shared memory of it, and
// the side that is left lets go of its connector; rtc-ctl cat says how the
// records went. No ring ever has a name in /dev/shm: the programs hold
// no file there (other programs' files there are not this test's).
TEST_P(LayerPorts, NoEndOfAConnectionLeavesSharedMemoryBehind) {
  struct Row {
    const char* legend;
    enum { Disconnect, KillWriter, KillReader, EndReader } how;
  } rows[] = {
      {"disconnected", Row::Disconnect},
      {"the writer killed", Row::KillWriter},
      {"the reader killed", Row::KillReader},
      {"the reader ended in order", Row::EndReader},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.legend);
    auto [reader, writer] = writerAndReader();
    const std::string cat = ctlOk({"cat", "Peer0"});
    EXPECT_NE(cat.find(") " + std::string(GetParam()) + "\n"), std::string::npos) << cat;
    EXPECT_EQ(ringsOf(reader.pid()) > 0, sharedMemory());
    EXPECT_EQ(ringsOf(writer.pid()) > 0, sharedMemory());
    EXPECT_EQ(namedSharedMemoryOf(reader.pid()) + namedSharedMemoryOf(writer.pid()), 0);
    auto in_connected = [&] { return !client.profile("Testcomp0").ports[0].connections.empty(); };
    auto out_connected = [&] {
      send("Peer0", 0, 1);  // a broker's connection notices a gone peer as it writes
      return !client.profile("Peer0").ports[2].connections.empty();
    };
    switch (row.how) {
      case Row::Disconnect:
        ctlOk({"disconnect", "Peer0:out", "Testcomp0:in"});
        EXPECT_FALSE(in_connected());
        EXPECT_FALSE(out_connected());
        break;
      case Row::KillWriter:
        writer.signal(SIGKILL);
        ASSERT_TRUE(writer.waitForExit());
        EXPECT_TRUE(support::waitUntil([&] { return !in_connected(); }, 30s, 100ms)) << reader.describe();
        break;
      case Row::KillReader:
      case Row::EndReader:
        reader.signal(row.how == Row::KillReader ? SIGKILL : SIGTERM);
        ASSERT_TRUE(reader.waitForExit());
        EXPECT_TRUE(support::waitUntil([&] { return !out_connected(); }, 30s, 100ms)) << writer.describe();
        break;
    }
    for (support::Process* left : {&reader, &writer}) {
      if (left->running()) {
        EXPECT_TRUE(support::waitUntil([&] { return ringsOf(left->pid()) == 0; }, 10s)) << left->describe();
      }
    }
    // The next row's programs take the names over, a killed one's too.
    writer.terminate();
    reader.terminate();
  }
}

// Either program may ask for calls: the connection then goes through the
// broker.
TEST_F(LayerTest, AProgramThatAsksForCallsGetsThem) {
  for (bool reader_asks : {true, false}) {
    SCOPED_TRACE(reader_asks ? "the reader asks" : "the writer asks");
    const std::vector<std::string> calls{"-o", "dataport.interface_type:corba_cdr"};
    auto reader = box.start(BIN_Testcomp, reader_asks ? calls : std::vector<std::string>{});
    client.waitForComponent("Testcomp0", 30);
    auto writer = box.start(BIN_Peer, reader_asks ? std::vector<std::string>{} : calls);
    client.waitForComponent("Peer0", 30);
    ctlOk({"connect", "Peer0:out", "Testcomp0:in"});
    ctlOk({"activate", "Testcomp0", "Peer0"});
    send("Peer0", 0, 3);
    EXPECT_TRUE(reader.waitForOutput("Testcomp0 got 3\n")) << reader.describe() << writer.describe();
    const auto out = client.profile("Peer0").ports[2].connections;
    const auto in = client.profile("Testcomp0").ports[0].connections;
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(out[0].interface_type, "corba_cdr");
    EXPECT_EQ(in[0].interface_type, "corba_cdr");
    EXPECT_EQ(ringsOf(reader.pid()) + ringsOf(writer.pid()), 0);
    writer.terminate();
    reader.terminate();
    ASSERT_TRUE(box.names().waitForNoName("Peer0.rtc", 10s));
    ASSERT_TRUE(box.names().waitForNoName("Testcomp0.rtc", 10s));
  }
}
