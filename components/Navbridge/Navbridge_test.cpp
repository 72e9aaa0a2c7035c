// Navbridge driven in-process against a real keeper and block: the run
// order, mode and target written into the block as the panel would, ORDER
// and TARGETDATA records observed, fixes and course results delivered to
// its in-ports and looked for in the block.
#include "Navbridge.h"

#include "cycle_testing.h"
#include "support/process.h"
#include "testing/keeper.h"
#include "testing/key_dir.h"

#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <rtc/testing.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using component_testing::fix;

using namespace std::chrono_literals;
using RTC::testing::Recorder;

enum { fix_port = 0, course_port = 1, order_port = 2, target_port = 3 };

const char* const init_lines = "Init\nshm start\nGUI start\n";

// Stands in for the panel: leaves a mark that it was started, and where.
const char* const panel_script = "#!/bin/sh\npwd > panel-started\n";
// Likewise for the keeper, once the test's own keeper holds the block.
const char* const keeper_script = "#!/bin/sh\npwd > keeper-started\n";

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The block as bytes, to see which of them a cycle changed.
std::vector<unsigned char> bytes(const SHM_PARAM* block) {
  const auto* p = reinterpret_cast<const unsigned char*>(block);
  return std::vector<unsigned char>(p, p + sizeof(SHM_PARAM));
}

// Offsets of the bytes that differ.
std::vector<std::size_t> changed(const std::vector<unsigned char>& before, const std::vector<unsigned char>& after) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) at.push_back(i);
  return at;
}

bool within(std::size_t offset, std::size_t from, std::size_t to) { return offset >= from && offset < to; }

// A working directory with its own keeper file and key and a stand-in
// panel; the test runs in it. At the end the keeper Navbridge started is
// asked to remove the block, and must have done so.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir.path() + "/Navpanel") << panel_script;
    ASSERT_EQ(chmod((dir.path() + "/Navpanel").c_str(), 0755), 0) << std::strerror(errno);
    char* here = getcwd(nullptr, 0);
    ASSERT_NE(here, nullptr);
    previous = here;
    std::free(here);
    ASSERT_EQ(chdir(dir.path().c_str()), 0) << dir.path() << ": " << std::strerror(errno);
  }

  void TearDown() override {
    stop();
    if (block != nullptr) {
      *static_cast<volatile int*>(&block->status) = 255;
      EXPECT_TRUE(support::waitUntil([this] { return shmget(dir.key(), 0, 0) < 0; }, 5s))
          << "the keeper did not remove the block";
    }
    EXPECT_EQ(chdir(previous.c_str()), 0);
  }

  // Builds, initialises and activates Navbridge; what initialisation
  // printed on standard output.
  std::string start(NavbridgeKeys keys = {}) {
    component = std::make_unique<Navbridge>(RTC::testing::localManager(), keys);
    driver = std::make_unique<RTC::testing::Driver>(*component);
    recorders_ = std::make_unique<Recorders>(*component);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(driver->initialize(), RTC::RTC_OK);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(driver->activate(), RTC::RTC_OK);
    return out;
  }

  // Finalises and deletes the component, its recorders first.
  void stop() {
    recorders_.reset();
    driver.reset();
    component.reset();
  }

  // The block as the panel sees it, once the keeper has made it.
  void attach() { block = shm_testing::attachWhenKept(dir.key(), &id, 5s); }

  void cycle(int n = 1) {
    for (int i = 0; i < n; ++i) EXPECT_EQ(driver->execute(), RTC::RTC_OK);
  }

  std::vector<RTC::TimedLong> orders() const { return recorders_->orders.records(); }
  std::vector<targetdata> targets() const { return recorders_->targets.records(); }

  shm_testing::KeyDir dir;
  std::string previous;
  std::unique_ptr<Navbridge> component;
  std::unique_ptr<RTC::testing::Driver> driver;
  SHM_PARAM* block = nullptr;
  int id = -1;

 private:
  struct Recorders {
    explicit Recorders(Navbridge& c) : orders(c, order_port), targets(c, target_port) {}
    Recorder<RTC::TimedLong> orders;
    Recorder<targetdata> targets;
  };
  std::unique_ptr<Recorders> recorders_;
};

TEST_F(BridgeTest, RegistrationMakesOneInstanceThatStartsTheKeeperAndThePanelHere) {
  RTC::Manager* manager = RTC::testing::localManager();
  NavbridgeInit(manager);
  ::testing::internal::CaptureStdout();
  RTC::RtcBase* made = manager->createComponent("Navbridge");
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(out, init_lines);
  component_testing::expectProfile(made->getProperties(), "Navbridge", "Console input component");
  component_testing::expectPorts(
      *made, {"GPSDATA:in:gpsdata", "CALDATA:in:caldata", "ORDER:out:TimedLong", "TARGETDATA:out:targetdata"});

  attach();
  EXPECT_EQ(block->shd_param_id, id);
  EXPECT_TRUE(support::waitUntil([this] { return !support::readFile(dir.path() + "/panel-started").empty(); }, 5s))
      << "the panel was not started";
  EXPECT_EQ(support::readFile(dir.path() + "/panel-started"), dir.path() + "\n");
}

// What the operator sets in the block, and what each of the next two
// cycles must send.
struct OperatorStep {
  const char* legend;
  int on, mode;
  double aim_north, aim_east;
  int order;
  bool target;
};

TEST_F(BridgeTest, SendsTheRunOrderEveryCycleAndTheTargetOnlyInCalculateMode) {
  EXPECT_EQ(start(), init_lines);
  attach();
  const OperatorStep steps[] = {
      {"fresh block", 0, 0, 0.0, 0.0, 0, false},
      {"START", 1, 0, 0.0, 0.0, 1, false},
      {"calculate mode before any INPUT", 1, 1, 0.0, 0.0, 1, true},
      {"INPUT of a target", 1, 1, 35.6525, 139.7613, 1, true},
      {"mode neither 0 nor 1", 1, 2, 35.6525, 139.7613, 1, false},
      {"measure mode", 1, 0, 35.6525, 139.7613, 1, false},
      {"STOP in calculate mode", 0, 1, 35.6525, 139.7613, 0, true},
  };
  for (const OperatorStep& step : steps) {
    SCOPED_TRACE(step.legend);
    block->on = step.on;
    block->mode = step.mode;
    block->aim_north = step.aim_north;
    block->aim_east = step.aim_east;
    const std::size_t orders_before = orders().size();
    const std::size_t targets_before = targets().size();
    cycle(2);
    const std::vector<RTC::TimedLong> sent = orders();
    ASSERT_EQ(sent.size(), orders_before + 2);
    for (std::size_t i = orders_before; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].data, step.order);
      EXPECT_EQ(sent[i].tm.sec, 0u);
      EXPECT_EQ(sent[i].tm.nsec, 0u);
    }
    const std::vector<targetdata> aimed = targets();
    ASSERT_EQ(aimed.size(), targets_before + (step.target ? 2 : 0));
    for (std::size_t i = targets_before; i < aimed.size(); ++i) {
      EXPECT_EQ(aimed[i].data.north, step.aim_north);
      EXPECT_EQ(aimed[i].data.east, step.aim_east);
      EXPECT_EQ(aimed[i].tm.sec, 0u);
    }
  }
}

TEST_F(BridgeTest, CopiesOnlyTheNewestFixAndEachRecordOnlyIntoItsOwnFields) {
  start();
  attach();
  block->on = 1;
  block->mode = 1;
  block->aim_north = 35.5;
  block->aim_east = 139.5;

  // Two fixes within one period: the newer one only.
  ASSERT_TRUE(RTC::testing::deliver(*component, fix_port, fix('V', 35.1, 139.1, 10.0)));
  ASSERT_TRUE(RTC::testing::deliver(*component, fix_port, fix('A', 35.652057, 139.761315, 123.45)));
  std::vector<unsigned char> before = bytes(block);
  cycle();
  for (std::size_t at : changed(before, bytes(block)))
    EXPECT_TRUE(within(at, offsetof(SHM_PARAM, state), offsetof(SHM_PARAM, aim_north))) << "a fix changed byte " << at;
  EXPECT_EQ(block->state, 'A');
  const double north = block->north, east = block->east, angle = block->angle;
  EXPECT_EQ(north, 35.652057);
  EXPECT_EQ(east, 139.761315);
  EXPECT_EQ(angle, 123.45);

  // Nothing new: the block stays as it is.
  before = bytes(block);
  cycle(2);
  EXPECT_EQ(changed(before, bytes(block)), std::vector<std::size_t>{});

  // A course result changes the course fields only.
  caldata course{};
  course.data.d_target = 1234.5;
  course.data.turn_angle = -42.25;
  course.data.direction = 'L';
  ASSERT_TRUE(RTC::testing::deliver(*component, course_port, course));
  before = bytes(block);
  cycle();
  for (std::size_t at : changed(before, bytes(block)))
    EXPECT_TRUE(within(at, offsetof(SHM_PARAM, distance), offsetof(SHM_PARAM, direction) + 1))
        << "a course result changed byte " << at;
  const double distance = block->distance, turn = block->turn_angle;
  EXPECT_EQ(distance, 1234.5);
  EXPECT_EQ(turn, -42.25);
  EXPECT_EQ(block->direction, 'L');
}

// The keeper file is there (the key can be derived) but cannot be run, so
// Navbridge finds no block until the test starts a keeper itself.
TEST_F(BridgeTest, WithoutABlockSendsOrderZeroAndTakesTheBlockOnceTheKeeperAppears) {
  ASSERT_EQ(chmod((dir.path() + "/seghold").c_str(), 0644), 0) << std::strerror(errno);
  ::testing::internal::CaptureStderr();
  const std::string out = start();
  EXPECT_EQ(out, std::string("Init\nshm start\nGUI start\nCan't Access to the Shared Memory !! \n"));

  // Over more than one retry period: order 0 every cycle, no target, one
  // word on standard error, nothing more on standard output.
  ::testing::internal::CaptureStdout();
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  int cycles = 0;
  while (std::chrono::steady_clock::now() < until) {
    cycle();
    ++cycles;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(err, "Navbridge: no shared block in " + dir.path()), 1u) << err;
  ASSERT_EQ(orders().size(), static_cast<std::size_t>(cycles));
  for (const RTC::TimedLong& order : orders()) EXPECT_EQ(order.data, 0);
  EXPECT_EQ(targets().size(), 0u);

  // The keeper comes; the operator has already pressed START and chosen
  // calculate mode. The identifier is spoilt to see Navbridge write it.
  ASSERT_EQ(chmod((dir.path() + "/seghold").c_str(), 0755), 0) << std::strerror(errno);
  support::Process keeper(dir.path(), shm_testing::segholdProgram());
  attach();
  block->shd_param_id = -1;
  block->on = 1;
  block->mode = 1;
  ::testing::internal::CaptureStderr();
  const bool ordered = support::waitUntil(
      [this] {
        cycle();
        return orders().back().data == 1;
      },
      5s, 50ms);
  const std::string later = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ordered) << "the block was never taken";
  EXPECT_EQ(block->shd_param_id, id);
  EXPECT_EQ(occurrences(later, "Navbridge: shared block attached in " + dir.path()), 1u) << later;
  EXPECT_EQ(targets().size(), 1u);

  // This keeper is the test's own: release it before it goes.
  *static_cast<volatile int*>(&block->status) = 255;
  EXPECT_EQ(keeper.waitForExit(5s), std::optional<int>(0));
  block = nullptr;
}

// Each key leaves its program unstarted and says so in one line; the rest
// of the start is as before, the block taken whoever made it. The test's
// keeper holds the block, and the keeper's file then becomes a stand-in
// that only leaves a mark (the same file, so the same key).
TEST_F(BridgeTest, EachKeyLeavesItsProgramUnstartedAndTheBlockIsStillTaken) {
  support::Process keeper(dir.path(), shm_testing::segholdProgram());
  attach();
  std::ofstream(dir.path() + "/seghold", std::ios::trunc) << keeper_script;
  ASSERT_EQ(ftok((dir.path() + "/seghold").c_str(), SHM_KEY_ID), dir.key()) << "the key changed with the file";

  const char* const keeper_not = "./seghold not started (navbridge.start_keeper is no)\n";
  const char* const panel_not = "./Navpanel not started (navbridge.start_panel is no)\n";
  const struct {
    const char* legend;
    NavbridgeKeys keys;
    std::string out;
  } rows[] = {
      {"both, by default", {}, init_lines},
      {"the panel alone", {false, true}, std::string("Init\n") + keeper_not + "shm start\nGUI start\n"},
      {"the keeper alone", {true, false}, std::string("Init\nshm start\n") + panel_not + "GUI start\n"},
      {"neither", {false, false}, std::string("Init\n") + keeper_not + "shm start\n" + panel_not + "GUI start\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.legend);
    for (const char* mark : {"/keeper-started", "/panel-started"}) std::remove((dir.path() + mark).c_str());
    block->on = 1;
    block->shd_param_id = -1;
    EXPECT_EQ(start(row.keys), row.out);
    EXPECT_EQ(block->shd_param_id, id) << "the block was not taken";
    cycle();
    ASSERT_FALSE(orders().empty());
    EXPECT_EQ(orders().back().data, 1);

    // What was started leaves its mark; what was not, none by then.
    const struct {
      bool started;
      std::string mark;
    } programs[] = {{row.keys.start_keeper, dir.path() + "/keeper-started"},
                    {row.keys.start_panel, dir.path() + "/panel-started"}};
    for (const auto& program : programs) {
      if (program.started) {
        EXPECT_TRUE(support::waitUntil([&] { return !support::readFile(program.mark).empty(); }, 5s)) << program.mark;
      }
    }
    for (const auto& program : programs) {
      if (!program.started) {
        EXPECT_NE(access(program.mark.c_str(), F_OK), 0) << program.mark;
      }
    }
    stop();
  }

  *static_cast<volatile int*>(&block->status) = 255;
  EXPECT_EQ(keeper.waitForExit(5s), std::optional<int>(0));
  block = nullptr;
}

// What the block showed when a cycle wrote a record on ORDER ('O') or
// TARGETDATA ('T'), to see where in its cycle the block was written.
struct Written {
  char port;
  double north, distance;
  bool operator==(const Written& o) const { return port == o.port && north == o.north && distance == o.distance; }
};

std::ostream& operator<<(std::ostream& out, const Written& w) {
  return out << w.port << "(north " << w.north << ", distance " << w.distance << ")";
}

// Under the context its program makes by default, with a period of a
// minute, a fix and then a course result each reach the block within the
// cycle their arrival starts; that cycle writes as every cycle does, ORDER
// first, then the target, then the block. Periodic, the block would wait
// for the next cycle, a minute on. The block is read between cycles: the
// context's count of cycles orders the reads after its writes. The test's
// keeper holds the block from the start, for the writes to see it.
TEST_F(BridgeTest, UnderItsProgramsContextEachRecordIsInTheBlockWithinTheCycleItsArrivalStarts) {
  RTC::Properties config = NavbridgeProgramInfo().defaults;
  config.setProperty("exec_cxt.periodic.rate", "0.016");
  support::Process keeper(dir.path(), shm_testing::segholdProgram());
  attach();
  component = std::make_unique<Navbridge>(RTC::testing::localManager(), NavbridgeKeys{false, false});
  std::mutex mutex;
  std::vector<Written> written;
  std::vector<std::pair<RTC::OutPortBase*, int>> taps;
  for (const auto& [index, name] : {std::pair<int, char>{order_port, 'O'}, {target_port, 'T'}}) {
    RTC::OutPortBase* out = RTC::testing::port(*component, index).outPort();
    const char port = name;
    taps.emplace_back(out, out->addTap([&, port](const unsigned char*, std::size_t) {
      std::lock_guard<std::mutex> lock(mutex);
      written.push_back({port, block->north, block->distance});
    }));
  }
  auto writes = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return written;
  };
  block->on = 1;
  block->mode = 1;
  ::testing::internal::CaptureStdout();
  auto context = std::make_unique<RTC::testing::Context>(*component, config);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Init\n./seghold not started (navbridge.start_keeper is no)\nshm start\n"
            "./Navpanel not started (navbridge.start_panel is no)\nGUI start\n");
  // The first cycle comes with the activation.
  ASSERT_TRUE(support::waitUntil([&] { return context->cycles() == 1; }, 10s)) << "no cycle ran";
  const std::size_t first = writes().size();

  ASSERT_TRUE(RTC::testing::deliver(*component, fix_port, fix('A', 35.652057, 139.761315, 12.5)));
  ASSERT_TRUE(support::waitUntil([&] { return context->cycles() == 2; }, 10s)) << "the fix started no cycle";
  EXPECT_EQ(block->state, 'A');
  const double north = block->north;
  EXPECT_EQ(north, 35.652057);

  caldata course{};
  course.data.d_target = 321.25;
  course.data.direction = 'R';
  ASSERT_TRUE(RTC::testing::deliver(*component, course_port, course));
  ASSERT_TRUE(support::waitUntil([&] { return context->cycles() == 3; }, 10s)) << "the course result started no cycle";
  const double distance = block->distance;
  EXPECT_EQ(distance, 321.25);
  EXPECT_EQ(block->direction, 'R');
  const std::vector<Written> all = writes();
  context.reset();
  for (const auto& [out, handle] : taps) out->removeTap(handle);

  const std::vector<Written> expected = {
      {'O', 0.0, 0.0}, {'T', 0.0, 0.0}, {'O', 35.652057, 0.0}, {'T', 35.652057, 0.0}};
  EXPECT_EQ(std::vector<Written>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end()), expected);

  *static_cast<volatile int*>(&block->status) = 255;
  EXPECT_EQ(keeper.waitForExit(5s), std::optional<int>(0));
  block = nullptr;
}

}  // namespace
