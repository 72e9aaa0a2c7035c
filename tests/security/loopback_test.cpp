// Nothing of the system listens on an address other than loopback when
// started with the defaults: each program on its own, and the whole
// system as navsys brings it up (its name server, programs, manager and
// helpers); and the shared block of a running system is private (0600).
#include "listening.h"

#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#ifdef BIN_navsys
#include "block.h"
#include "processes.h"
#endif

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using security_testing::Listener;
using security_testing::listeners;

// Waits until the process listens on something, then checks that all of
// it is loopback. The test fails either way if it never listens: a
// program of this system always serves its objects.
void expectListensOnLoopbackOnly(pid_t pid, const std::string& who) {
  std::vector<Listener> list;
  ASSERT_TRUE(support::waitUntil([&] { return !(list = listeners(pid)).empty(); }, 10s))
      << who << " (pid " << pid << ") listens on nothing";
  for (const Listener& l : list)
    EXPECT_TRUE(l.loopback) << who << " listens beyond loopback: " << security_testing::describe(list);
}

// For a process that need not listen at all.
void expectNothingBeyondLoopback(pid_t pid, const std::string& who) {
  const std::vector<Listener> list = listeners(pid);
  for (const Listener& l : list)
    EXPECT_TRUE(l.loopback) << who << " listens beyond loopback: " << security_testing::describe(list);
}

struct Program {
  const char* name;
  const char* path;
  const char* bound_as;  // the name it binds once it serves
};

const std::vector<Program> programs = {
#ifdef BIN_Testcomp
    {"Testcomp", BIN_Testcomp, "Testcomp0.rtc"},
#endif
#ifdef BIN_GPS
    {"GPS", BIN_GPS, "GPS0.rtc"},
#endif
#ifdef BIN_Fixreplay
    {"Fixreplay", BIN_Fixreplay, "Fixreplay0.rtc"},
#endif
#ifdef BIN_Waycalc
    {"Waycalc", BIN_Waycalc, "Waycalc0.rtc"},
#endif
#ifdef BIN_Trackscribe
    {"Trackscribe", BIN_Trackscribe, "Trackscribe0.rtc"},
#endif
#ifdef BIN_Navbridge
    {"Navbridge", BIN_Navbridge, "Navbridge0.rtc"},
#endif
#ifdef BIN_rtc_manager
    {"rtc-manager", BIN_rtc_manager, "manager.mgr"},
#endif
};

TEST(Loopback, EveryProgramOnItsOwnListensOnLoopbackOnly) {
  ASSERT_FALSE(programs.empty()) << "no program of the system is built";
  support::Sandbox box;
  // The harness's own name server, as navsys starts one.
  expectListensOnLoopbackOnly(box.names().pid(), "omniNames");
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    support::Process process = box.start(p.path);
    ASSERT_TRUE(box.names().waitForName(p.bound_as)) << process.describe();
    expectListensOnLoopbackOnly(process.pid(), p.name);
    process.terminate();
  }
}

#ifdef BIN_Testcomp
// The check itself: a program told to listen on every address is caught.
TEST(Loopback, TheCheckSeesAProgramThatListensOnEveryAddress) {
  support::Sandbox box;
  support::Process open = box.start(BIN_Testcomp, {"-o", "corba.endpoint:giop:tcp:0.0.0.0:"});
  ASSERT_TRUE(box.names().waitForName("Testcomp0.rtc")) << open.describe();
  std::vector<Listener> list;
  ASSERT_TRUE(support::waitUntil([&] { return !(list = listeners(open.pid())).empty(); }, 10s));
  bool beyond = false;
  for (const Listener& l : list) beyond = beyond || (!l.loopback && l.address == "0.0.0.0");
  EXPECT_TRUE(beyond) << security_testing::describe(list);
}
#endif

#ifdef BIN_navsys

// A navsys up of its own: whatever of it still runs is killed, and its
// block removed, when the test ends.
class SystemUp {
 public:
  explicit SystemUp(const std::string& dir) : dir_(dir), run_dir_(dir + "/run") {}
  ~SystemUp() {
    if (const auto state = state_now())
      for (const navsys::Process& p : state->processes)
        if (navsys::alive(p.id)) kill(p.id.pid, SIGKILL);
    navsys::Block(run_dir_).remove();
  }

  support::Process& up(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"up", "--run-dir", run_dir_};
    args.insert(args.end(), extra.begin(), extra.end());
    process_ = std::make_unique<support::Process>(dir_, BIN_navsys, args,
                                                  support::Env{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_TRUE(process_->waitForOutput("navsys: up in ", 60s)) << process_->describe();
    return *process_;
  }
  void down() {
    const support::RunResult down = support::run(dir_, BIN_navsys, {"down", "--run-dir", run_dir_}, {}, 60s);
    EXPECT_EQ(down.code, 0) << down.out << down.err;
  }
  std::optional<navsys::State> state_now() const { return navsys::readState(run_dir_ + "/navsys.state"); }
  const std::string& runDir() const { return run_dir_; }

 private:
  std::string dir_, run_dir_;
  std::unique_ptr<support::Process> process_;
};

TEST(Loopback, TheWholeSystemListensOnLoopbackOnlyAndItsBlockIsPrivate) {
  support::TempDir dir;
  std::ofstream(dir.file("route.rmc")) << "$GPRMC,101500.00,A,3541.20000,N,13945.10000,E,12.0,090.00,020625,,,A*5E\r\n";
  SystemUp system(dir.path());
  // A port of its own, so navsys starts the name server itself.
  support::Process& up = system.up({"--modules", "--replay", dir.file("route.rmc"), "--nameserver",
                                    "127.0.0.1:" + std::to_string(support::freePort())});
  const std::optional<navsys::State> state = system.state_now();
  ASSERT_TRUE(state) << up.describe();
  ASSERT_TRUE(state->nameserver_started) << up.describe();
  // The name server, Fixreplay, Navbridge, the manager, the keeper, the panel.
  EXPECT_GE(state->processes.size(), 6u) << up.describe();

  for (const navsys::Process& p : state->processes) {
    SCOPED_TRACE(p.name);
    ASSERT_TRUE(navsys::alive(p.id)) << p.name << " is not running; " << up.describe();
    if (p.role == navsys::Role::Helper)
      expectNothingBeyondLoopback(p.id.pid, p.name);  // the keeper and the panel serve nothing
    else
      expectListensOnLoopbackOnly(p.id.pid, p.name);
  }
  expectNothingBeyondLoopback(up.pid(), "navsys");

  navsys::Block block(system.runDir());
  ASSERT_TRUE(support::waitUntil([&] { return block.exists(); }, 10s)) << up.describe();
  const int id = shmget(block.key(), 0, 0);
  ASSERT_GE(id, 0) << "no segment under the block's key";
  shmid_ds info{};
  ASSERT_EQ(shmctl(id, IPC_STAT, &info), 0);
  EXPECT_EQ(info.shm_perm.mode & 0777, 0600u) << std::oct << (info.shm_perm.mode & 0777);
  EXPECT_EQ(info.shm_perm.uid, getuid());

  system.down();
  EXPECT_EQ(up.waitForExit(30s), std::optional<int>(0)) << up.describe();
}

#endif

}  // namespace
