// With the defaults nothing of the system opens a TCP (or UDP) port: each
// program on its own listens on one Unix socket beside its name server's,
// and so does the whole system as navsys brings it up (its name server,
// programs, manager; the helpers listen on nothing), in the run
// directory's private socket directory; and the shared block of a running
// system is private (0600).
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
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using security_testing::Listener;
using security_testing::listeners;

// Waits until the process listens on something, then checks that it is
// Unix sockets in `socket_dir` alone. The test fails either way if it
// never listens: a program of this system always serves its objects.
void expectUnixSocketsOnlyIn(pid_t pid, const std::string& socket_dir, const std::string& who) {
  std::vector<Listener> list;
  ASSERT_TRUE(support::waitUntil([&] { return !(list = listeners(pid)).empty(); }, 10s))
      << who << " (pid " << pid << ") listens on nothing";
  for (const Listener& l : list) {
    EXPECT_EQ(l.protocol, "unix") << who << " listens on the network: " << security_testing::describe(list);
    EXPECT_EQ(l.address.substr(0, l.address.rfind('/')), socket_dir) << security_testing::describe(list);
  }
}

// For a process that need not listen at all.
void expectNoNetworkListener(pid_t pid, const std::string& who) {
  const std::vector<Listener> list = security_testing::network(listeners(pid));
  EXPECT_TRUE(list.empty()) << who << " listens on the network: " << security_testing::describe(list);
}

unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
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

TEST(Listening, EveryProgramOnItsOwnListensOnAUnixSocketBesideItsNameServerOnly) {
  ASSERT_FALSE(programs.empty()) << "no program of the system is built";
  support::Sandbox box;
  const std::string sockets = box.names().socketDir();
  EXPECT_EQ(modeOf(sockets), 0700u);
  // The harness's own name server, as navsys starts one.
  expectUnixSocketsOnlyIn(box.names().pid(), sockets, "omniNames");
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    support::Process process = box.start(p.path);
    ASSERT_TRUE(box.names().waitForName(p.bound_as)) << process.describe();
    expectUnixSocketsOnlyIn(process.pid(), sockets, p.name);
    const std::string own = sockets + "/" + p.name + "." + std::to_string(process.pid());
    EXPECT_EQ(modeOf(own), 0600u) << own << ": the socket is the user's alone";
    process.terminate();
    EXPECT_FALSE(std::filesystem::exists(own)) << "an orderly end removes its socket";
  }
}

#ifdef BIN_rtc_ctl
// A socket's queue holds only a few connections (omniNames's five): a
// burst of clients, as when many programs start at once, is refused at
// once where TCP would have queued it. Each client waits its turn instead.
TEST(Listening, ABurstOfClientsAtTheNameServersSocketIsServedNotRefused) {
  support::Sandbox box;
  std::vector<support::Process> clients;
  for (int i = 0; i < 150; ++i) clients.push_back(box.start(BIN_rtc_ctl, {"ls"}));
  int refused = 0;
  std::string first;
  for (support::Process& client : clients) {
    const std::optional<int> code = client.waitForExit(60s);
    ASSERT_TRUE(code.has_value()) << client.describe();
    if (*code != 0 && refused++ == 0) first = client.output(support::Stream::Err);
  }
  EXPECT_EQ(refused, 0) << "of 150 clients started at once; the first said: " << first;
}
#endif

#ifdef BIN_Testcomp
// The check itself: a program told to listen on TCP is caught.
TEST(Listening, TheCheckSeesAProgramThatListensOnTcp) {
  support::Sandbox box;
  support::Process open = box.start(BIN_Testcomp, {"-o", "corba.endpoint:giop:tcp:127.0.0.1:"});
  ASSERT_TRUE(box.names().waitForName("Testcomp0.rtc")) << open.describe();
  std::vector<Listener> list;
  ASSERT_TRUE(
      support::waitUntil([&] { return !(list = security_testing::network(listeners(open.pid()))).empty(); }, 10s));
  EXPECT_EQ(list.front().protocol, "tcp") << security_testing::describe(list);
}
#endif

#ifdef BIN_navsys

// A navsys up of its own: whatever of it still runs is killed, and its
// block removed, when the test ends.
class SystemUp {
 public:
  explicit SystemUp(const std::string& dir) : dir_(dir), run_dir_(dir + "/run") {}
  ~SystemUp() {
    if (const auto state = stateNow())
      for (const navsys::Process& p : state->processes)
        if (navsys::alive(p.id)) kill(p.id.pid, SIGKILL);
    navsys::Block(run_dir_).remove();
  }

  support::Process& up(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"up", "--run-dir", run_dir_};
    args.insert(args.end(), extra.begin(), extra.end());
    // No name server of the caller's: the system's own, on its socket.
    process_ = std::make_unique<support::Process>(
        dir_, BIN_navsys, args, support::Env{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"RTC_NAMESERVERS", ""}});
    EXPECT_TRUE(process_->waitForOutput("navsys: up in ", 60s)) << process_->describe();
    return *process_;
  }
  void down() {
    const support::RunResult down = support::run(dir_, BIN_navsys, {"down", "--run-dir", run_dir_}, {}, 60s);
    EXPECT_EQ(down.code, 0) << down.out << down.err;
  }
  std::optional<navsys::State> stateNow() const { return navsys::readState(run_dir_ + "/navsys.state"); }
  const std::string& runDir() const { return run_dir_; }

 private:
  std::string dir_, run_dir_;
  std::unique_ptr<support::Process> process_;
};

TEST(Listening, TheWholeSystemOpensNoTcpPortAndItsSocketsAndBlockArePrivate) {
  support::TempDir dir;
  std::ofstream(dir.file("route.rmc")) << "$GPRMC,101500.00,A,3541.20000,N,13945.10000,E,12.0,090.00,020625,,,A*5E\r\n";
  SystemUp system(dir.path());
  support::Process& up = system.up({"--modules", "--replay", dir.file("route.rmc")});
  const std::optional<navsys::State> state = system.stateNow();
  ASSERT_TRUE(state) << up.describe();
  const std::string sockets = system.runDir() + "/sockets";
  EXPECT_EQ(state->nameserver, "unix:" + sockets + "/names");
  ASSERT_TRUE(state->nameserver_started) << up.describe();
  EXPECT_EQ(modeOf(sockets), 0700u);
  // The name server, Fixreplay, Navbridge, the manager, the keeper, the panel.
  EXPECT_GE(state->processes.size(), 6u) << up.describe();

  for (const navsys::Process& p : state->processes) {
    SCOPED_TRACE(p.name);
    ASSERT_TRUE(navsys::alive(p.id)) << p.name << " is not running; " << up.describe();
    if (p.role == navsys::Role::Helper)
      expectNoNetworkListener(p.id.pid, p.name);  // the keeper and the panel serve nothing
    else
      expectUnixSocketsOnlyIn(p.id.pid, sockets, p.name);
  }
  expectNoNetworkListener(up.pid(), "navsys");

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
  for (const auto& left : std::filesystem::directory_iterator(sockets))
    ADD_FAILURE() << "left behind: " << left.path() << "\n" << up.describe();
}

#endif

}  // namespace
