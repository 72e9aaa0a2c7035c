// Faults in a running system that navsys brought up on a short replay:
// programs killed, a consumer stopped, the name server killed, a peer that
// floods or sends records of the wrong type. navsys's supervision brings
// back what dies; the rest must never stall meanwhile. And faults in
// bringing it up and taking it down: told, exit code 1, nothing left.
#include "block_key.h"
#include "remote_watch.h"
#include "system_run.h"

#include "support/feed.h"
#include "support/mounts.h"
#include "support/name_server.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

#include <NavData.hh>
#include <rtc/client/client.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/ptrace.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using namespace system_testing;

const navsys::Process* processOf(const navsys::State& state, const std::string& name) {
  for (const navsys::Process& p : state.processes)
    if (p.name == name) return &p;
  return nullptr;
}

// Resident memory of a process in kB; 0 when it is gone.
long residentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6));
  return 0;
}

// "Bounded": a queue that grew with every record held would break this
// generous bound within the test; it says nothing about speed.
void expectBounded(const std::string& who, long before_kb, long after_kb) {
  EXPECT_GT(after_kb, 0) << who << " is gone";
  EXPECT_LT(after_kb, 2 * before_kb + 10 * 1024) << who << " grew from " << before_kb << " kB to " << after_kb << " kB";
}

// Watches Fixreplay's log from another thread and notes when each
// "gpsdata line:N" appears, so that the replay's rhythm can be checked
// while other programs are killed or stopped.
class ReplayClock {
 public:
  explicit ReplayClock(const std::string& log) : log_(log), thread_([this] { follow(); }) {}
  ~ReplayClock() {
    stop_ = true;
    thread_.join();
  }
  // Lines seen so far.
  std::size_t lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.size();
  }
  // The longest gap between line N and line N+1 of one replay, in
  // seconds; a writer that blocked on a dead or stopped peer would show
  // here as a gap of its call time-out or more.
  double longestStep() const {
    std::lock_guard<std::mutex> lock(mutex_);
    double longest = 0;
    for (std::size_t i = 1; i < seen_.size(); ++i)
      if (seen_[i].number == seen_[i - 1].number + 1)
        longest = std::max(longest, std::chrono::duration<double>(seen_[i].at - seen_[i - 1].at).count());
    return longest;
  }

 private:
  struct Seen {
    int number;
    std::chrono::steady_clock::time_point at;
  };
  void follow() {
    std::size_t offset = 0;
    std::string partial;
    while (!stop_) {
      std::ifstream in(log_);
      in.seekg(static_cast<std::streamoff>(offset));
      std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      offset += chunk.size();
      partial += chunk;
      const auto now = std::chrono::steady_clock::now();
      for (auto end = partial.find('\n'); end != std::string::npos; end = partial.find('\n')) {
        int number = 0;
        if (std::sscanf(partial.c_str(), "********** gpsdata line:%d", &number) == 1) {
          std::lock_guard<std::mutex> lock(mutex_);
          seen_.push_back({number, now});
        }
        partial.erase(0, end + 1);
      }
      std::this_thread::sleep_for(20ms);
    }
  }

  std::string log_;
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A counter of a port of a component, as its profile reports it.
long counter(rtc_client::Client& client, const std::string& instance, unsigned index, const std::string& name) {
  for (const rtc_client::PortInfo& port : client.profile(instance).ports)
    if (port.index == index)
      for (const auto& [key, value] : port.counters)
        if (key == name) return std::stol(value);
  return -1;
}

// How many programs named `name` run with `dir` as their working directory.
// Only the test's own run directory is asked for, so another user's
// programs never count, whatever runs on the machine.
int runningIn(const std::string& dir, const std::string& name) {
  int n = 0;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    char cwd[4096] = {};
    const ssize_t len = readlink(("/proc/" + pid + "/cwd").c_str(), cwd, sizeof cwd - 1);
    const auto found = navsys::groupAndName(std::stoi(pid));
    if (len > 0 && std::string(cwd, static_cast<std::size_t>(len)) == dir && found && found->second == name &&
        navsys::startTime(std::stoi(pid)))
      ++n;
  }
  if (proc) closedir(proc);
  return n;
}

// The operator's target, entered before START.
const double aim_north = 35.6900, aim_east = 139.7800;

// A system up on its own name server, START pressed and a target entered.
struct Running {
  support::TempDir dir;
  SystemRun run{dir.path()};
  Process* up = nullptr;
  std::string nameserver = "127.0.0.1:" + std::to_string(support::freePort());

  // Up, with a first fix in the block; false (the test failed) otherwise.
  bool start(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--replay",
                                     run.replayFile(),
                                     "--nameserver",
                                     nameserver,
                                     "--start",
                                     "--target",
                                     std::to_string(aim_north) + "," + std::to_string(aim_east)};
    args.insert(args.end(), more.begin(), more.end());
    up = &run.up(args);
    const bool fix = waitUntil([&] { return run.block().read().state == 'A'; }, 15s);
    EXPECT_TRUE(fix) << "no fix in the block\n" << up->describe();
    return fix;
  }
  std::string replayLog() const { return run.runDir() + "/logs/Fixreplay.log"; }
  // navsys down, and nothing of the run left behind.
  void down() {
    const auto state = run.state_now();
    run.down();
    if (state) run.expectNothingLeft(*state);
  }
  navsys::Process program(const std::string& name) {
    const auto state = run.state_now();
    const navsys::Process* p = state ? processOf(*state, name) : nullptr;
    return p ? *p : navsys::Process{};
  }
};

struct KillCase {
  const char* program;
};
void PrintTo(const KillCase& row, std::ostream* out) { *out << row.program; }

class KillDuringReplay : public ::testing::TestWithParam<KillCase> {};

// kill -9 of one program in the middle of a replay: the others go on at
// their pace, navsys restarts it, and data flows through it again.
TEST_P(KillDuringReplay, TheOthersGoOnAndTheProgramRejoins) {
  const std::string name = GetParam().program;
  Running sys;
  ASSERT_TRUE(sys.start());
  navsys::Block& block = sys.run.block();
  const navsys::Process victim = sys.program(name);
  ASSERT_GT(victim.id.pid, 0) << name << " is not in the state file";
  rtc_client::Client client({sys.nameserver});
  const std::string bridge = sys.program("Navbridge").instances.at(0);

  ReplayClock clock(sys.replayLog());
  ASSERT_TRUE(waitUntil([&] { return clock.lines() >= 2; }, 10s)) << sys.up->describe();
  const long orders = counter(client, bridge, 2, "written");
  const std::size_t logged = sys.run.trackLog().size();
  const auto killed = std::chrono::steady_clock::now();
  kill(victim.id.pid, SIGKILL);

  // While it is away the others keep running: Navbridge's cycle sends
  // its orders, whoever is gone.
  if (name != "Navbridge") {
    EXPECT_TRUE(waitUntil([&] { return counter(client, bridge, 2, "written") > orders + 3; }, 5s))
        << "Navbridge's cycle stalls while " << name << " is gone";
  }
  ASSERT_TRUE(sys.up->waitForOutput("navsys: " + name + " rejoined the system", 30s)) << sys.up->describe();
  // Its start-up time: seconds since its restart, not since navsys began.
  const double since_kill = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  const std::string out = sys.up->output();
  const auto restarted = out.find("navsys: restarted " + name + " (pid ");
  const auto upas = out.find("navsys: " + name + " is up as ", restarted);
  ASSERT_NE(upas, std::string::npos) << out;
  const auto open = out.find(" (", upas + 9 + name.size());
  ASSERT_NE(open, std::string::npos) << out;
  EXPECT_LT(std::stod(out.substr(open + 2)), since_kill) << out.substr(upas, out.find('\n', upas) - upas);
  const navsys::Process back = sys.program(name);
  EXPECT_NE(back.id.pid, victim.id.pid);
  EXPECT_EQ(back.restarts, 1);
  EXPECT_EQ(back.instances, victim.instances) << "the name is taken over";

  // Data flows through it again.
  if (name == "Fixreplay" || name == "Navbridge") {
    const std::size_t before = clock.lines();
    const navsys::BlockView seen = block.read();
    EXPECT_TRUE(waitUntil(
        [&] {
          const navsys::BlockView now = block.read();
          return clock.lines() > before + 1 && (now.north != seen.north || now.east != seen.east);
        },
        20s))
        << "no new fix in the block after " << name << " came back\n"
        << sys.up->describe();
  } else if (name == "Waycalc") {
    EXPECT_TRUE(waitUntil([&] { return counter(client, back.instances.at(0), 2, "written") > 0; }, 20s))
        << "the restarted Waycalc makes no course result";
  } else {
    EXPECT_TRUE(waitUntil([&] { return sys.run.trackLog().size() > logged + 1; }, 20s))
        << "the restarted Trackscribe logs nothing";
  }

  if (name == "Navbridge") {
    // The restart left the operator's part of the block alone, and
    // started no second keeper or panel.
    const navsys::BlockView now = block.read();
    EXPECT_EQ(now.on, 1);
    EXPECT_EQ(now.mode, 1);
    EXPECT_EQ(now.aim_north, aim_north);
    EXPECT_EQ(now.aim_east, aim_east);
    EXPECT_EQ(runningIn(sys.run.runDir(), "seghold"), 1);
    EXPECT_EQ(runningIn(sys.run.runDir(), "Navpanel"), 1);
  } else if (name != "Fixreplay") {
    EXPECT_LT(clock.longestStep(), 2.5) << "the replay stalled while " << name << " was gone";
  }
  expectWholeLines(sys.run.runDir() + "/datalog.txt");
  sys.down();
}

INSTANTIATE_TEST_SUITE_P(Programs, KillDuringReplay,
                         ::testing::Values(KillCase{"Fixreplay"}, KillCase{"Waycalc"}, KillCase{"Trackscribe"},
                                           KillCase{"Navbridge"}),
                         [](const auto& row) { return std::string(row.param.program); });

// A consumer stopped for ten seconds costs its producers nothing: the
// replay keeps its pace, Navbridge keeps copying fixes, memory stays
// bounded; after SIGCONT it works on, and navsys has not restarted it.
TEST(Faults, AStoppedConsumerLeavesItsProducersAlone) {
  Running sys;
  ASSERT_TRUE(sys.start());
  const navsys::Process waycalc = sys.program("Waycalc");
  const pid_t fixreplay = sys.program("Fixreplay").id.pid;
  const pid_t bridge = sys.program("Navbridge").id.pid;
  ReplayClock clock(sys.replayLog());
  ASSERT_TRUE(waitUntil([&] { return clock.lines() >= 1; }, 10s));
  const long fixreplay_kb = residentKb(fixreplay), bridge_kb = residentKb(bridge);

  kill(waycalc.id.pid, SIGSTOP);
  const std::size_t at_stop = clock.lines();
  // Ten seconds of replay (two replays of the route, with the pause between).
  const bool went_on = waitUntil([&] { return clock.lines() >= at_stop + 9; }, 15s);
  const std::size_t fixes = sys.run.trackLog().size();
  kill(waycalc.id.pid, SIGCONT);
  EXPECT_TRUE(went_on) << "the replay stalled while Waycalc was stopped";
  EXPECT_LT(clock.longestStep(), 2.5);
  EXPECT_GT(fixes, 3u) << "Trackscribe logged nothing while Waycalc was stopped";
  expectBounded("Fixreplay", fixreplay_kb, residentKb(fixreplay));
  expectBounded("Navbridge", bridge_kb, residentKb(bridge));

  rtc_client::Client client({sys.nameserver});
  const long courses = counter(client, waycalc.instances.at(0), 2, "written");
  EXPECT_TRUE(waitUntil([&] { return counter(client, waycalc.instances.at(0), 2, "written") > courses; }, 20s))
      << "Waycalc makes no course result after SIGCONT";
  const navsys::Process after = sys.program("Waycalc");
  EXPECT_EQ(after.id.pid, waycalc.id.pid) << "navsys restarted a stopped program";
  EXPECT_EQ(after.restarts, 0);
  sys.down();
}

// A component that cannot end in order: stopped in the middle of a
// replay, whose cycle outlasts every wait of the take-down as its grace
// time is long. Continued with SIGTERM, it plays on; taking the system
// down kills it, leaves nothing behind, and says so with exit code 1 from
// navsys down and navsys up.
TEST(Faults, ATakeDownThatHadToKillExitsOne) {
  Running sys;
  ASSERT_TRUE(sys.start({"-o", "manager.grace_time:60"}));
  ASSERT_TRUE(
      waitUntil([&] { return support::readFile(sys.replayLog()).find("gpsdata line:2") != std::string::npos; }, 10s));
  const navsys::Process fixreplay = sys.program("Fixreplay");
  const auto state = sys.run.state_now();
  ASSERT_TRUE(state);
  kill(fixreplay.id.pid, SIGSTOP);
  const support::RunResult down =
      support::run(sys.dir.path(), BIN_navsys, {"down", "--run-dir", sys.run.runDir()}, {}, 90s);
  const std::string killed = "Fixreplay (pid " + std::to_string(fixreplay.id.pid) + ") had to be killed";
  EXPECT_EQ(down.code, 1) << down.out << down.err;
  EXPECT_NE(down.err.find("error: the system did not go down in order: " + killed), std::string::npos) << down.err;
  EXPECT_EQ(sys.up->waitForExit(30s), std::optional<int>(1)) << sys.up->describe();
  EXPECT_NE(sys.up->output(support::Stream::Err).find(killed), std::string::npos) << sys.up->describe();
  sys.run.expectNothingLeft(*state);
}

// Has `pid` the file `path` open (a reader in its reading cycle)?
bool hasOpen(pid_t pid, const std::string& path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fds.c_str());
  bool found = false;
  while (dirent* entry = dir && !found ? readdir(dir) : nullptr) {
    char target[4096] = {};
    const ssize_t len = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    found = len > 0 && path == target;
  }
  if (dir) closedir(dir);
  return found;
}

// The take-down is quick in every state: the time from Ctrl-C, SIGTERM or
// navsys down to navsys up's end is under a generous bound (a guard against
// waits that add up again; the figures are the system benchmark's), nothing
// had to be forced and nothing is left.
struct TakeDownCase {
  const char* legend;
  const char* state;  // "replay", "silent receiver", "stopped"
  const char* how;    // "SIGINT", "SIGTERM", "down"
};
void PrintTo(const TakeDownCase& row, std::ostream* out) { *out << row.legend; }

class QuickTakeDown : public ::testing::TestWithParam<TakeDownCase> {};

TEST_P(QuickTakeDown, EndsWithinSecondsLeavingNothing) {
  const TakeDownCase row = GetParam();
  const std::string state_name = row.state;
  Running sys;
  int master = -1;
  std::string terminal;
  if (state_name == "silent receiver") {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    terminal = ptsname(master);
    sys.up = &sys.run.up({"--receiver", terminal, "--start", "--nameserver", sys.nameserver});
    const pid_t gps = sys.program("GPS").id.pid;
    ASSERT_TRUE(waitUntil([&] { return hasOpen(gps, terminal); }, 15s)) << "GPS is not reading\n" << sys.up->describe();
  } else {
    ASSERT_TRUE(sys.start());
    ASSERT_TRUE(
        waitUntil([&] { return support::readFile(sys.replayLog()).find("gpsdata line:2") != std::string::npos; }, 10s))
        << "not in the middle of a replay\n"
        << sys.up->describe();
    if (state_name == "stopped") kill(sys.program("Waycalc").id.pid, SIGSTOP);
  }
  const auto state = sys.run.state_now();
  ASSERT_TRUE(state);

  const auto began = std::chrono::steady_clock::now();
  std::optional<int> code;
  if (std::string(row.how) == "down") {
    const support::RunResult down =
        support::run(sys.dir.path(), BIN_navsys, {"down", "--run-dir", sys.run.runDir()}, {}, 60s);
    EXPECT_EQ(down.code, 0) << down.out << down.err;
    code = sys.up->waitForExit(30s);
  } else {
    sys.up->signal(std::string(row.how) == "SIGINT" ? SIGINT : SIGTERM);
    code = sys.up->waitForExit(60s);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(code, std::optional<int>(0)) << sys.up->describe();
  EXPECT_LT(seconds, 10.0) << sys.up->describe();
  EXPECT_EQ(sys.up->output(support::Stream::Err).find("ending it anyway"), std::string::npos) << sys.up->describe();
  sys.run.expectNothingLeft(*state);
  if (master >= 0) close(master);
}

INSTANTIATE_TEST_SUITE_P(States, QuickTakeDown,
                         ::testing::Values(TakeDownCase{"ReplayCtrlC", "replay", "SIGINT"},
                                           TakeDownCase{"SilentReceiverSigterm", "silent receiver", "SIGTERM"},
                                           TakeDownCase{"StoppedComponentDown", "stopped", "down"}),
                         [](const auto& row) { return std::string(row.param.legend); });

// Where `unshare --time` can run navsys in a time namespace of its own;
// empty when it can, else why not.
std::string whyNoTimeNamespace(const std::string& dir) {
  const support::RunResult probe = support::run(dir, "/usr/bin/unshare", {"--time", "--fork", "/bin/true"});
  return probe.code == 0 ? std::string() : "unshare --time cannot run here: " + probe.err;
}

// Takes `pid` as this process's tracee, to hold it in a tracing stop from
// which SIGCONT does not wake it: a navsys up that acts on no signal but
// SIGKILL. Empty when it could, else why not.
std::string traceable(pid_t pid) {
  if (ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0) return {};
  return std::string("cannot trace navsys up here: ") + std::strerror(errno);
}

// navsys down ends every process of the run and removes its block whatever
// state it finds the system in, and says "down" only then. The time it
// takes is the system benchmark's; here only that it ends.
struct DownCase {
  const char* legend;
  const char* fault;           // what is done to the running system before navsys down
  int down_code;               // navsys down's exit code
  std::optional<int> up_code;  // navsys up's, when it ends by itself
  const char* told;            // in navsys down's or navsys up's output
};
void PrintTo(const DownCase& row, std::ostream* out) { *out << row.legend; }

class DownInAnyState : public ::testing::TestWithParam<DownCase> {};

TEST_P(DownInAnyState, EndsEveryProcessOfTheRunAndItsBlock) {
  const DownCase row = GetParam();
  const std::string fault = row.fault;
  Running sys;
  const bool other_time = fault.find("time namespace") != std::string::npos;
  if (other_time)
    if (const std::string why = whyNoTimeNamespace(sys.dir.path()); !why.empty()) GTEST_SKIP() << why;
  if (fault == "name server stopped during a drive") {
    // A simulated drive, so that the end says how close the vehicle came.
    sys.up = &sys.run.up({"--simulate", "--target", std::to_string(aim_north) + "," + std::to_string(aim_east),
                          "--nameserver", sys.nameserver});
    ASSERT_TRUE(waitUntil(
        [&] { return support::readFile(sys.run.runDir() + "/vehicle.state").find("closest ") != std::string::npos; },
        30s))
        << "the vehicle has no target\n"
        << sys.up->describe();
  } else {
    ASSERT_TRUE(sys.start());
  }
  const auto state = sys.run.state_now();
  ASSERT_TRUE(state);
  const pid_t up = sys.up->pid();

  std::vector<std::string> down = {BIN_navsys, "down", "--run-dir", sys.run.runDir()};
  if (fault == "navsys up stopped") {
    ASSERT_EQ(kill(up, SIGSTOP), 0);
    ASSERT_TRUE(waitUntil([&] { return navsys::stopped(up); }, 10s));
  } else if (fault == "navsys up held in a tracing stop") {
    if (const std::string why = traceable(up); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(ptrace(PTRACE_INTERRUPT, up, nullptr, nullptr), 0) << std::strerror(errno);
    ASSERT_TRUE(waitUntil([&] { return navsys::stopped(up); }, 10s));
  } else if (fault == "name server stopped during a drive") {
    ASSERT_EQ(kill(sys.program("omniNames").id.pid, SIGSTOP), 0);
  } else if (fault == "navsys up killed, down from another time namespace") {
    sys.up->signal(SIGKILL);
    ASSERT_EQ(sys.up->waitForExit(10s), std::optional<int>(128 + SIGKILL));
  }
  if (other_time)
    down.insert(down.begin(),
                {"/usr/bin/unshare", "--time", "--boottime", "100000", "--monotonic", "100000", "--fork"});
  if (fault == "down from another time namespace") {
    // The clocks there are shifted: status still finds the running navsys up.
    std::vector<std::string> status(down.begin(), down.end());
    status[status.size() - 3] = "status";
    status.insert(status.end(), "--json");
    const support::RunResult seen = support::run(sys.dir.path(), status.front(), {status.begin() + 1, status.end()});
    EXPECT_NE(seen.out.find("\"running\": true"), std::string::npos) << seen.out << seen.err;
  }
  const std::string program = down.front();
  down.erase(down.begin());
  const support::RunResult result = support::run(sys.dir.path(), program, down, {}, 40s);
  EXPECT_EQ(result.code, row.down_code) << result.out << result.err;
  const std::optional<int> up_code = sys.up->waitForExit(20s);
  if (row.up_code) {
    EXPECT_EQ(up_code, row.up_code) << sys.up->describe();
  }
  EXPECT_TRUE(up_code) << "navsys up still runs\n" << sys.up->describe();
  const std::string said = result.out + result.err + sys.up->output() + sys.up->output(support::Stream::Err);
  std::string told = row.told;
  if (const auto pid = told.find("PID"); pid != std::string::npos) told.replace(pid, 3, std::to_string(up));
  EXPECT_NE(said.find(told), std::string::npos) << "no \"" << told << "\" in\n" << said;

  sys.run.expectNothingLeft(*state);
  for (const char* name :
       {"Fixreplay", "GPS", "nmea-sim", "Navbridge", "Waycalc", "Trackscribe", "seghold", "Navpanel", "omniNames"})
    EXPECT_EQ(runningIn(sys.run.runDir(), name), 0) << name << " still runs\n" << said;
}

INSTANTIATE_TEST_SUITE_P(
    States, DownInAnyState,
    ::testing::Values(DownCase{"UpStopped", "navsys up stopped", 0, 0, "navsys: down\n"},
                      DownCase{"UpHeldByATracer", "navsys up held in a tracing stop", 1, 128 + SIGKILL,
                               "navsys: error: the system did not go down in order: navsys up (pid PID) had to be "
                               "killed"},
                      DownCase{"NameServerStopped", "name server stopped during a drive", 0, 0,
                               "navsys: the simulated vehicle came within "},
                      DownCase{"FromAnotherTimeNamespace", "down from another time namespace", 0, 0, "navsys: down\n"},
                      DownCase{"UpKilledFromAnotherTimeNamespace", "navsys up killed, down from another time namespace",
                               0, std::nullopt, "navsys: every component has ended"}),
    [](const auto& row) { return std::string(row.param.legend); });

// A connect or an activate refused while navsys brings the system up (planted in every program through RTC_FAULTS):
// navsys says what failed, takes down what it had started, exit code 1.
struct BringUpFault {
  const char* legend;
  const char* faults;
  bool modules;
  std::vector<std::string> told;  // in this order, on one line
};
void PrintTo(const BringUpFault& row, std::ostream* out) { *out << row.legend; }

class FailedBringUp : public ::testing::TestWithParam<BringUpFault> {};

TEST_P(FailedBringUp, SaysWhatFailedAndLeavesNothingBehind) {
#ifndef GUIDANCE_FAULT_SEAM
  GTEST_SKIP() << "built without the fault seam (GUIDANCE_FAULT_SEAM=OFF): the programs do not read RTC_FAULTS";
#endif
  const BringUpFault& row = GetParam();
  support::Sandbox box;
  SystemRun run(box.dir());
  std::vector<std::string> args = {"up",           "--run-dir",          run.runDir(), "--replay", run.replayFile(),
                                   "--nameserver", box.names().address()};
  if (row.modules) args.push_back("--modules");
  const support::RunResult up = support::run(
      box.dir(), BIN_navsys, args, {{"RTC_FAULTS", row.faults}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, 90s);
  EXPECT_EQ(up.code, 1) << up.out << up.err;
  std::size_t at = 0;
  for (const std::string& piece : row.told) {
    at = up.err.find(piece, at);
    ASSERT_NE(at, std::string::npos) << "no \"" << piece << "\" in\n" << up.err;
  }
  EXPECT_EQ(up.out.find("navsys: up in "), std::string::npos) << up.out;
  for (const char* name : {"Fixreplay", "Navbridge", "Waycalc", "Trackscribe", "rtc-manager", "seghold", "Navpanel"})
    EXPECT_EQ(runningIn(run.runDir(), name), 0) << name << " still runs\n" << up.out;
  EXPECT_FALSE(navsys::Block(run.runDir()).exists()) << "the shared block is still there";
  EXPECT_FALSE(run.state_now()) << "the state file is still there";
  EXPECT_EQ(componentNames(box.names().names()), std::vector<std::string>{}) << "left in the name server";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedBringUp,
    ::testing::Values(BringUpFault{"connect",
                                   "connect:no route*1",
                                   false,
                                   {"navsys: error: cannot connect ", "/Fixreplay0:out to ",
                                    "/Navbridge0:GPSDATA: connect failed: no route\n"}},
                      BringUpFault{"activate",
                                   "activate:refused*1",
                                   false,
                                   {"navsys: error: cannot activate ", "/Trackscribe0: activate failed: refused\n"}},
                      BringUpFault{"activate_in_rtc_manager",
                                   "activate:refused*1",
                                   true,
                                   {"navsys: error: cannot activate ", "/Trackscribe0: activate failed: refused\n"}}),
    [](const auto& row) { return std::string(row.param.legend); });

// The name server navsys started, killed: fixes go on meanwhile (ports
// talk to each other, not through it), navsys starts it again on its
// port, and every component's name is back.
TEST(Faults, TheNameServerComesBackWithItsNamesWhileTheDataFlows) {
  Running sys;
  ASSERT_TRUE(sys.start());
  const navsys::Process names = sys.program("omniNames");
  ASSERT_GT(names.id.pid, 0);
  ReplayClock clock(sys.replayLog());
  ASSERT_TRUE(waitUntil([&] { return clock.lines() >= 1; }, 10s));
  const std::size_t logged = sys.run.trackLog().size();

  kill(names.id.pid, SIGKILL);
  EXPECT_TRUE(waitUntil([&] { return sys.run.trackLog().size() >= logged + 2; }, 10s))
      << "the track log stands still without the name server";
  ASSERT_TRUE(sys.up->waitForOutput("navsys: restarted the name server", 20s)) << sys.up->describe();
  EXPECT_EQ(sys.program("omniNames").restarts, 1);

  rtc_client::Client client({sys.nameserver});
  std::vector<std::string> bound;
  const bool all = waitUntil(
      [&] {
        bound.clear();
        try {
          for (const rtc_client::Entry& e : client.list())
            if (e.state == rtc_client::State::Active) bound.push_back(e.name);
        } catch (const rtc_client::Error&) {
        }
        return bound.size() == 4;
      },
      15s);
  EXPECT_TRUE(all) << "active names after the restart: " << ::testing::PrintToString(bound);
  const support::RunResult status = support::run(sys.dir.path(), BIN_navsys, {"status", "--run-dir", sys.run.runDir()});
  EXPECT_EQ(status.code, 0) << status.out << status.err;
  EXPECT_NE(status.out.find("RESTARTS"), std::string::npos) << status.out;
  EXPECT_LT(clock.longestStep(), 2.5);
  sys.down();
}

// Programs stopped (SIGSTOP) are told on the status line, and a stopped
// name server holds up a restart without costing the program its place:
// Trackscribe stopped is told with what the system lacks; with the name
// server stopped, that is told, and a Waycalc killed meanwhile waits for
// it instead of being started against it again and again (and given up);
// continued, the name server is told back and Waycalc rejoins, started
// once. Killed again while Navbridge is stopped, it waits for Navbridge
// to connect to it.
TEST(Faults, StoppedProgramsAndAStoppedNameServerAreToldAndWaitedFor) {
  Running sys;
  ASSERT_TRUE(sys.start());
  const navsys::Process scribe = sys.program("Trackscribe");
  kill(scribe.id.pid, SIGSTOP);
  const bool told = sys.up->waitForOutput("Trackscribe not answering: fixes are not logged", 20s);
  kill(scribe.id.pid, SIGCONT);
  EXPECT_TRUE(told) << sys.up->describe();
  EXPECT_EQ(sys.program("Trackscribe").restarts, 0) << "a stopped program is no dead one";

  const navsys::Process names = sys.program("omniNames");
  const navsys::Process waycalc = sys.program("Waycalc");
  ASSERT_GT(names.id.pid, 0);
  kill(names.id.pid, SIGSTOP);
  EXPECT_TRUE(sys.up->waitForOutput("name server not answering", 20s, support::Stream::Err)) << sys.up->describe();
  kill(waycalc.id.pid, SIGKILL);
  const bool waits = sys.up->waitForOutput("Waycalc waits for the name server", 30s);
  // A while of it on the status line, a line a second: long enough for
  // restarts against the stopped name server to pile up.
  const bool held = waitUntil([&] { return sys.up->count("Waycalc waits for the name server") >= 8; }, 30s);
  const navsys::Process during = sys.program("Waycalc");
  kill(names.id.pid, SIGCONT);
  EXPECT_TRUE(waits) << sys.up->describe();
  EXPECT_TRUE(held) << sys.up->describe();
  EXPECT_NE(during.state, navsys::RunState::Failed) << "navsys gave up on Waycalc";
  EXPECT_TRUE(sys.up->waitForOutput("answers again", 20s)) << sys.up->describe();
  EXPECT_TRUE(sys.up->waitForOutput("navsys: Waycalc rejoined the system as ", 40s)) << sys.up->describe();
  const navsys::Process back = sys.program("Waycalc");
  EXPECT_EQ(back.state, navsys::RunState::Running);
  EXPECT_EQ(back.restarts, 1) << "started again while the name server did not answer";

  // Killed again while Navbridge is stopped: Waycalc comes back and waits
  // for Navbridge to connect to it, rather than dying on it.
  const navsys::Process bridge = sys.program("Navbridge");
  kill(bridge.id.pid, SIGSTOP);
  EXPECT_TRUE(sys.up->waitForOutput("Navbridge not answering: the panel gets nothing", 20s)) << sys.up->describe();
  const std::size_t connects = sys.up->count("-> " + bridge.instances.at(0) + ":CALDATA");
  kill(back.id.pid, SIGKILL);
  const bool waits_for_bridge = sys.up->waitForOutput("Waycalc waits for Navbridge", 30s);
  kill(bridge.id.pid, SIGCONT);
  EXPECT_TRUE(waits_for_bridge) << sys.up->describe();
  EXPECT_TRUE(waitUntil([&] { return sys.up->count("-> " + bridge.instances.at(0) + ":CALDATA") > connects; }, 20s))
      << sys.up->describe();
  rtc_client::Client client({sys.nameserver});
  const long courses = counter(client, bridge.instances.at(0), 1, "received");
  EXPECT_TRUE(waitUntil([&] { return counter(client, bridge.instances.at(0), 1, "received") > courses; }, 30s))
      << "no course result reaches Navbridge after the rejoin\n"
      << sys.up->describe();
  EXPECT_EQ(sys.program("Waycalc").restarts, 2);
  EXPECT_EQ(sys.up->count("gave up on", support::Stream::Err), 0u) << sys.up->describe();
  sys.down();
}

// The watch's calls, off navsys's loop: a stopped component is found
// silent while the name server answers, and a stopped name server while
// the component still answers through the reference kept of it; each is
// found answering again once continued.
TEST(Faults, TheRemoteWatchTellsASilentComponentFromASilentNameServer) {
  support::Sandbox box;
  Process scribe = box.start(BIN_Trackscribe);
  ASSERT_TRUE(box.names().waitForName("Trackscribe0.rtc", 20s)) << scribe.describe();
  navsys::RemoteWatch remote(box.names().address(), 0.2, 0.5);
  remote.ask({{"Trackscribe0", scribe.pid()}});
  const auto answering = [&] {
    const navsys::Answers a = remote.answers();
    return a.rounds > 0 && !a.names_silent_since && a.silent_since.empty() && a.counters.count("Trackscribe0") == 1;
  };
  ASSERT_TRUE(waitUntil(answering, 10s));

  scribe.signal(SIGSTOP);
  const bool scribe_silent = waitUntil([&] { return remote.answers().silent_since.count("Trackscribe0") == 1; }, 10s);
  const bool names_answer = !remote.answers().names_silent_since;
  scribe.signal(SIGCONT);
  EXPECT_TRUE(scribe_silent);
  EXPECT_TRUE(names_answer);
  EXPECT_TRUE(waitUntil(answering, 10s));

  kill(box.names().pid(), SIGSTOP);
  const bool names_silent = waitUntil([&] { return remote.answers().names_silent_since.has_value(); }, 10s);
  const navsys::Answers meanwhile = remote.answers();
  kill(box.names().pid(), SIGCONT);
  EXPECT_TRUE(names_silent);
  EXPECT_EQ(meanwhile.silent_since.count("Trackscribe0"), 0u) << "the component answers without the name server";
  EXPECT_TRUE(waitUntil(answering, 10s));
}

// A system on a test's name server with no START: only the test's peer
// sends fixes.
struct Idle {
  support::Sandbox box;
  SystemRun run{box.dir()};
  Process* up = nullptr;

  void start() { up = &run.up({"--replay", run.replayFile(), "--nameserver", box.names().address()}); }
  std::string instance(const std::string& name) {
    const auto state = run.state_now();
    const navsys::Process* p = state ? processOf(*state, name) : nullptr;
    return p && !p->instances.empty() ? p->instances.front().substr(p->instances.front().find('/') + 1) : "";
  }
  pid_t pid(const std::string& name) {
    const auto state = run.state_now();
    const navsys::Process* p = state ? processOf(*state, name) : nullptr;
    return p ? p->id.pid : 0;
  }
};

gpsdata fixAt(int i) {
  gpsdata fix{};
  fix.data.state = 'A';
  fix.data.north = 35.0 + i * 1e-5;
  fix.data.east = 139.0 + i * 1e-5;
  fix.data.angle = 45;
  return fix;
}

// A hundred fixes a second into Waycalc and Trackscribe for ten seconds:
// every one is taken, memory stays bounded, and only the newest counts:
// Trackscribe logs about one a second, each the newest it was given.
TEST(Faults, AFloodOfFixesIsTakenAndOnlyTheNewestCounts) {
  Idle sys;
  sys.start();
  const std::string waycalc = sys.instance("Waycalc"), trackscribe = sys.instance("Trackscribe");
  ASSERT_FALSE(waycalc.empty());
  ASSERT_FALSE(trackscribe.empty());
  const long waycalc_kb = residentKb(sys.pid("Waycalc")), trackscribe_kb = residentKb(sys.pid("Trackscribe"));

  const int records = 1000;
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < records; ++i) {
    const gpsdata fix = fixAt(i);
    support::feed(sys.box.names(), waycalc, 0, fix);
    support::feed(sys.box.names(), trackscribe, 0, fix);
    std::this_thread::sleep_until(begin + (i + 1) * 10ms);  // the pace of the flood
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

  rtc_client::Client client({sys.box.names().address()});
  EXPECT_EQ(counter(client, waycalc, 0, "received"), records);
  EXPECT_EQ(counter(client, trackscribe, 0, "received"), records);
  expectBounded("Waycalc", waycalc_kb, residentKb(sys.pid("Waycalc")));
  expectBounded("Trackscribe", trackscribe_kb, residentKb(sys.pid("Trackscribe")));

  // Each logged fix was the newest when Trackscribe read it: the indices
  // rise, and the last one comes from the flood's final second or so. (The
  // very last fix is logged only when it lands inside a cycle's pause, so
  // it cannot be required.)
  std::vector<std::string> lines;
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto now = sys.run.trackLog();
        const bool settled = !now.empty() && now == lines;
        lines = now;
        return settled;
      },
      10s, 1500ms))
      << "the track log did not settle after the flood";
  int previous = -1;
  for (const std::string& line : lines) {
    double north = 0, east = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf\t%lf", &north, &east), 2) << line;
    const int index = static_cast<int>(std::lround((north - 35.0) / 1e-5));
    char expected[64];
    std::snprintf(expected, sizeof expected, "%lf\t%lf", fixAt(index).data.north, fixAt(index).data.east);
    EXPECT_EQ(line, expected) << "not a fix of the flood";
    EXPECT_GT(index, previous) << line;
    previous = index;
  }
  EXPECT_GE(previous, records - 1 - 150) << "the last logged fix is older than the flood's last second";
  EXPECT_LE(sys.run.trackLog().size(), static_cast<std::size_t>(seconds) + 3)
      << "Trackscribe logged more than one fix a second";
  // A Waycalc cycle with a new fix lasts five seconds.
  EXPECT_LE(counter(client, waycalc, 2, "written"), static_cast<long>(seconds / 5) + 2);
  sys.run.down();
}

// A peer that sends a record of another type into every in-port of the
// system: each is refused and counted, none is taken or acted on.
TEST(Faults, RecordsOfTheWrongTypeAreRefusedAndCountedInEveryInPort) {
  Idle sys;
  sys.start();
  gpsdata fix = fixAt(1);
  caldata course{};
  course.data.d_target = 100;
  course.data.direction = 'L';
  targetdata aim{};
  aim.data.north = 1;
  RTC::TimedLong order{};
  order.data = 1;
  CORBA::Any as_fix, as_course, as_aim, as_order;
  as_fix <<= fix;
  as_course <<= course;
  as_aim <<= aim;
  as_order <<= order;
  const struct {
    const char* program;
    unsigned port;
    const char* legend;
    const CORBA::Any& wrong;
    bool fed;  // the idle system sends into it (Navbridge's orders of 0)
  } cases[] = {
      {"Waycalc", 0, "a course result into the fix port", as_course, false},
      {"Waycalc", 1, "a fix into the target port", as_fix, false},
      {"Trackscribe", 0, "an order into the fix port", as_order, false},
      {"Navbridge", 0, "a target into GPSDATA", as_aim, false},
      {"Navbridge", 1, "a fix into CALDATA", as_fix, false},
      {"Fixreplay", 0, "a fix into the order port", as_fix, true},
  };
  rtc_client::Client client({sys.box.names().address()});
  for (const auto& c : cases) {
    const std::string instance = sys.instance(c.program);
    ASSERT_FALSE(instance.empty()) << c.program;
    EXPECT_THROW(support::feedAny(sys.box.names(), instance, c.port, c.wrong), std::runtime_error) << c.legend;
  }
  for (const auto& c : cases) {
    const std::string instance = sys.instance(c.program);
    EXPECT_EQ(counter(client, instance, c.port, "refused"), 1) << c.legend;
    if (!c.fed) {
      EXPECT_EQ(counter(client, instance, c.port, "received"), 0) << c.legend;
    }
  }
  // Nothing acted on: no replay, no track log, nothing in the block.
  EXPECT_FALSE(waitUntil([&] { return !sys.run.trackLog().empty(); }, 2s)) << "Trackscribe logged a record";
  EXPECT_EQ(support::readFile(sys.run.runDir() + "/logs/Fixreplay.log").find("gpsdata line:"), std::string::npos);
  const navsys::BlockView block = sys.run.block().read();
  EXPECT_EQ(block.state, 0);
  EXPECT_EQ(block.direction, 0);
  sys.run.down();
  EXPECT_TRUE(sys.up->waitForOutput("navsys: down; no track log was written\n", 1s)) << sys.up->describe();
  EXPECT_EQ(sys.up->output().find("navsys: down; the track log is"), std::string::npos) << sys.up->describe();
}

}  // namespace

namespace {

// Several navsys up started at one instant in one directory: one brings
// the system up, every other is told so and touches nothing of it.
TEST(Faults, UpsStartedAtOnceLeaveOneRunning) {
  support::TempDir dir;
  SystemRun run(dir.path());
  const std::string nameserver = "127.0.0.1:" + std::to_string(support::freePort());
  // Each waits for a shared lock on the gate that the test holds, so all
  // start when it lets go.
  const int starts = 8;
  const std::string gate = dir.write("gate", "");
  const int held = open(gate.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::vector<Process> ups;
  for (int i = 0; i < starts; ++i)
    ups.emplace_back(dir.path(), "/usr/bin/flock",
                     std::vector<std::string>{"--shared", gate, BIN_navsys, "up", "--run-dir", run.runDir(), "--replay",
                                              run.replayFile(), "--nameserver", nameserver, "--no-picture"},
                     support::Env{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  // All have come to the gate when the kernel lists them waiting on it.
  struct stat gate_file;
  ASSERT_EQ(fstat(held, &gate_file), 0);
  const std::string inode = ":" + std::to_string(gate_file.st_ino) + " ";
  EXPECT_TRUE(waitUntil(
      [&] {
        std::istringstream locks(support::readFile("/proc/locks"));
        int waiting = 0;
        for (std::string line; std::getline(locks, line);)
          waiting += line.find("->") != std::string::npos && line.find(inode) != std::string::npos;
        return waiting == starts;
      },
      10s));
  close(held);
  Process* running = nullptr;
  for (Process& up : ups) {
    ASSERT_TRUE(
        waitUntil([&] { return !up.running() || up.output().find("navsys: up in ") != std::string::npos; }, 60s))
        << up.describe();
    if (up.running()) {
      EXPECT_EQ(running, nullptr) << "a second navsys up runs:\n" << up.describe();
      running = &up;
      continue;
    }
    EXPECT_EQ(up.waitForExit(1s), std::optional<int>(1)) << up.describe();
    EXPECT_NE(up.output(support::Stream::Err).find("error: the system is already up in " + run.runDir()),
              std::string::npos)
        << up.describe();
  }
  ASSERT_NE(running, nullptr) << "none came up";
  const auto state = run.state_now();
  ASSERT_TRUE(state);
  const support::RunResult down = support::run(dir.path(), BIN_navsys, {"down", "--run-dir", run.runDir()}, {}, 60s);
  EXPECT_EQ(down.code, 0) << down.out << down.err;
  EXPECT_EQ(running->waitForExit(30s), std::optional<int>(0)) << running->describe();
  run.expectNothingLeft(*state);
}

// Takes every free byte of the disk `path` is on: a file as large as it
// gets, then whole copies of `line` added to the log until no more fit
// (the log's last block has room for a few lines after the disk is full).
void fillTheDisk(const std::string& filler, const std::string& log, const std::string& line) {
  const int big = open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(big, 0) << filler << ": " << std::strerror(errno);
  const std::string chunk(1 << 16, 'x');
  while (write(big, chunk.data(), chunk.size()) > 0) {
  }
  close(big);
  const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0) << log << ": " << std::strerror(errno);
  for (int i = 0; i < 100000; ++i) {
    const ssize_t n = write(fd, line.data(), line.size());
    if (n == static_cast<ssize_t>(line.size())) continue;
    if (n > 0) {
      ASSERT_EQ(ftruncate(fd, lseek(fd, 0, SEEK_CUR) - n), 0);
    }
    break;
  }
  close(fd);
}

// DIR/run made on a small tmpfs of the test's own mount namespace; "" when
// done, else what failed.
std::string runDirOnADiskOfItsOwn(support::PrivateMounts& disk, const support::TempDir& dir) {
  if (mkdir(dir.file("run").c_str(), 0700) != 0) return "cannot make " + dir.file("run") + ": " + std::strerror(errno);
  return disk.tmpfs(dir.file("run"), "16m");
}

// The run directory on a disk that fills while the system runs, as the
// track log's own disk would: fixes are lost in whole lines only, navsys
// tells it on its status line (no log on that disk can), the log goes on
// with whole lines once there is room, and the picture has no spike.
TEST(Faults, AFullDiskLosesWholeFixesAndIsToldOnTheStatusLine) {
  support::TempDir dir;
  // A disk of its own, seen only by this test and the programs it starts.
  support::PrivateMounts disk;
  if (!disk.available()) GTEST_SKIP() << disk.reason();
  ASSERT_EQ(runDirOnADiskOfItsOwn(disk, dir), "");
  SystemRun run(dir.path());
  Process& up =
      run.up({"--replay", run.replayFile(), "--nameserver", "127.0.0.1:" + std::to_string(support::freePort()),
              "--start", "--target", std::to_string(aim_north) + "," + std::to_string(aim_east)});
  const std::string log = run.runDir() + "/datalog.txt", filler = run.runDir() + "/filler";
  ASSERT_TRUE(waitUntil([&] { return run.trackLog().size() >= 2; }, 30s)) << up.describe();

  fillTheDisk(filler, log, run.trackLog().front() + "\n");
  EXPECT_TRUE(up.waitForOutput("| track log: disk full, ", 30s)) << up.describe();
  const std::string full = support::readFile(log);
  EXPECT_EQ(full.back(), '\n') << "the log ends in half a line while the disk is full";

  ASSERT_EQ(unlink(filler.c_str()), 0);
  EXPECT_TRUE(up.waitForOutput("fixes lost, writing again", 30s)) << up.describe();
  EXPECT_TRUE(waitUntil([&] { return support::readFile(log).size() > full.size(); }, 30s)) << "no logging after";
  run.down();

  expectWholeLines(log);
  EXPECT_NE(up.output(support::Stream::Err).find("track log: disk full, "), std::string::npos) << up.describe();
  const std::string scribe = support::readFile(run.runDir() + "/logs/Trackscribe.log");
  EXPECT_NE(scribe.find("writing datalog.txt again after "), std::string::npos) << scribe;
  const std::string plot = support::readFile(run.runDir() + "/logs/trackplot.log");
  EXPECT_EQ(plot.find("skipped"), std::string::npos) << plot;
  EXPECT_TRUE(support::readFile(run.runDir() + "/track.png").size() > 0) << "no picture";
}

// Segments of another user's (uid 65534, made here as root and given to
// them) on the keys of the next `count` inodes of the file system `dir`
// is on, as one who guessed them would make: a tmpfs of the test's own
// hands its inodes out one after the other, to navsys's files alone.
// Removed by their ids at the end.
class Squatter {
 public:
  Squatter(const std::string& dir, int count) {
    const std::string probe = dir + "/probe";
    std::ofstream(probe) << "x";
    struct stat file;
    const key_t probe_key = ftok(probe.c_str(), SHM_KEY_ID);
    const bool probed = stat(probe.c_str(), &file) == 0 && probe_key != -1;
    unlink(probe.c_str());
    EXPECT_TRUE(probed) << probe << ": " << std::strerror(errno);
    if (!probed) return;
    // ftok keeps the low 16 bits of the inode.
    for (int i = 1; i <= count; ++i) {
      const key_t key = static_cast<key_t>((static_cast<unsigned>(probe_key) & ~0xffffu) |
                                           ((static_cast<unsigned>(file.st_ino) + static_cast<unsigned>(i)) & 0xffffu));
      const int id = shmget(key, SHM_PARAM_SIZE, IPC_CREAT | IPC_EXCL | 0600);
      if (id < 0) continue;  // someone else's already: not ours to remove
      ids_.push_back(id);
      keys_.push_back(key);
      shmid_ds info;
      EXPECT_EQ(shmctl(id, IPC_STAT, &info), 0) << std::strerror(errno);
      info.shm_perm.uid = 65534;
      EXPECT_EQ(shmctl(id, IPC_SET, &info), 0) << std::strerror(errno);
    }
  }
  ~Squatter() {
    for (const int id : ids_) shmctl(id, IPC_RMID, nullptr);
  }
  Squatter(const Squatter&) = delete;
  Squatter& operator=(const Squatter&) = delete;

  bool holds(key_t key) const { return std::find(keys_.begin(), keys_.end(), key) != keys_.end(); }
  // Whether any of them was attached by anyone, or is gone.
  std::string touched() const {
    std::string what;
    for (const int id : ids_) {
      shmid_ds info;
      if (shmctl(id, IPC_STAT, &info) != 0)
        what += " segment " + std::to_string(id) + " is gone;";
      else if (info.shm_nattch != 0 || info.shm_atime != 0)
        what += " segment " + std::to_string(id) + " was attached;";
    }
    return what;
  }

 private:
  std::vector<int> ids_;
  std::vector<key_t> keys_;
};

// Another user's segments on the keys the keeper's file would get: navsys
// makes the file again until its key is free, says so, and the system runs
// on a block of its own there, through a restart of Navbridge too (the
// file it derives the key from stays the one navsys chose). The keeper and
// Navbridge refuse a segment of another user's, so the system used to run
// without a block.
TEST(Faults, AKeyHeldByAnotherUserIsLeftToThemAndTheBlockGetsAFreeOne) {
  support::TempDir dir;
  // A disk of its own, whose inodes (and so keys) come in order.
  support::PrivateMounts disk;
  if (!disk.available()) GTEST_SKIP() << disk.reason();
  ASSERT_EQ(runDirOnADiskOfItsOwn(disk, dir), "");
  SystemRun run(dir.path());
  Squatter squatter(run.runDir(), 24);
  Process& up = run.up(
      {"--replay", run.replayFile(), "--nameserver", "127.0.0.1:" + std::to_string(support::freePort()), "--start"});
  EXPECT_TRUE(up.waitForOutput("was held by another user's segment (uid 65534); using ", 1s)) << up.describe();

  const key_t key = navsys::Block(run.runDir()).key();
  EXPECT_FALSE(squatter.holds(key)) << "the block is on a held key " << navsys::keyText(key);
  navsys::Block& block = run.block();
  ASSERT_TRUE(waitUntil([&] { return block.read().state == 'A'; }, 15s)) << "no fix in the block\n" << up.describe();
  shmid_ds ours{};
  EXPECT_TRUE(waitUntil([&] { return shmctl(shmget(key, 0, 0), IPC_STAT, &ours) == 0 && ours.shm_nattch == 5; }, 10s))
      << "not attached by the keeper, Navbridge, the panel, navsys and the test but " << ours.shm_nattch << " times";
  EXPECT_EQ(ours.shm_perm.uid, geteuid());
  EXPECT_TRUE(up.waitForOutput("| block key " + navsys::keyText(key) + ": 0x", 5s)) << up.describe();

  const auto state = run.state_now();
  ASSERT_TRUE(state);
  const navsys::Process* bridge = processOf(*state, "Navbridge");
  ASSERT_NE(bridge, nullptr);
  kill(bridge->id.pid, SIGKILL);
  ASSERT_TRUE(up.waitForOutput("navsys: Navbridge rejoined the system", 30s)) << up.describe();
  EXPECT_EQ(navsys::Block(run.runDir()).key(), key) << "the keeper's file changed with the restart";
  const navsys::BlockView before = block.read();
  EXPECT_TRUE(waitUntil(
      [&] {
        const navsys::BlockView now = block.read();
        return now.north != before.north || now.east != before.east;
      },
      20s))
      << "no new fix in the block after Navbridge came back\n"
      << up.describe();
  EXPECT_EQ(squatter.touched(), "");
  const auto last = run.state_now();
  run.down();
  if (last) run.expectNothingLeft(*last);
}

// When every file made for the keeper lands on a held key, navsys up ends
// with exit code 1 before anything starts, rather than run without a block.
TEST(Faults, NoFreeKeyForTheBlockEndsUpWithExitOne) {
  support::TempDir dir;
  // A disk of its own, whose inodes (and so keys) come in order.
  support::PrivateMounts disk;
  if (!disk.available()) GTEST_SKIP() << disk.reason();
  ASSERT_EQ(runDirOnADiskOfItsOwn(disk, dir), "");
  SystemRun run(dir.path());
  Squatter squatter(run.runDir(), navsys::block_key_tries + 40);
  const support::RunResult up = support::run(dir.path(), BIN_navsys,
                                             {"up", "--run-dir", run.runDir(), "--replay", run.replayFile(),
                                              "--nameserver", "127.0.0.1:" + std::to_string(support::freePort())},
                                             {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, 60s);
  EXPECT_EQ(up.code, 1) << up.out << up.err;
  EXPECT_NE(
      up.err.find("navsys: error: no free key for the shared block in " + run.runDir() + ": the keys of " +
                  std::to_string(navsys::block_key_tries) + " files made for seghold were all held, the first (0x"),
      std::string::npos)
      << up.err;
  EXPECT_NE(up.err.find(") by another user's segment (uid 65534); ipcs -m shows them"), std::string::npos) << up.err;
  EXPECT_EQ(up.out.find("started "), std::string::npos) << up.out;
  EXPECT_EQ(squatter.touched(), "");
  // The files it tried went with it; the last one stays for the next up.
  std::vector<std::string> keepers;
  for (const auto& entry : std::filesystem::directory_iterator(run.runDir()))
    if (entry.path().filename().string().find("seghold") != std::string::npos)
      keepers.push_back(entry.path().filename());
  EXPECT_EQ(keepers, std::vector<std::string>{"seghold"});
}

// Another user who takes the key after navsys chose it, before the keeper
// made the block: the keeper refuses their segment, and navsys up ends with
// exit code 1 saying so rather than run without a block, leaving their
// segment to them.
TEST(Faults, AKeyTakenAfterNavsysChoseItEndsUpWithExitOne) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a segment to another user needs root";
  support::TempDir dir;
  SystemRun run(dir.path());
  Process up(dir.path(), BIN_navsys,
             {"up", "--run-dir", run.runDir(), "--replay", run.replayFile(), "--nameserver",
              "127.0.0.1:" + std::to_string(support::freePort())},
             support::Env{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  // Said once the key is chosen; the keeper starts after the name server.
  ASSERT_TRUE(up.waitForOutput("navsys: run directory ", 30s)) << up.describe();
  const key_t key = navsys::Block(run.runDir()).key();
  const int id = shmget(key, SHM_PARAM_SIZE, IPC_CREAT | IPC_EXCL | 0600);
  if (id < 0 && errno == EEXIST) GTEST_SKIP() << "the keeper made the block before the test could take its key";
  ASSERT_GE(id, 0) << std::strerror(errno);
  struct Removed {
    int id;
    ~Removed() { shmctl(id, IPC_RMID, nullptr); }
  } removed{id};
  shmid_ds info;
  ASSERT_EQ(shmctl(id, IPC_STAT, &info), 0) << std::strerror(errno);
  info.shm_perm.uid = 65534;
  ASSERT_EQ(shmctl(id, IPC_SET, &info), 0) << std::strerror(errno);

  EXPECT_EQ(up.waitForExit(60s), std::optional<int>(1)) << up.describe();
  EXPECT_NE(up.output(support::Stream::Err)
                .find("navsys: error: the shared block's key " + navsys::keyText(key) +
                      " was taken after navsys chose it, by another user's segment (uid 65534); navsys up again "
                      "makes seghold anew, with another key\n"),
            std::string::npos)
      << up.describe();
  for (const char* name : {"Fixreplay", "Navbridge", "Waycalc", "Trackscribe", "seghold", "Navpanel"})
    EXPECT_EQ(runningIn(run.runDir(), name), 0) << name << " still runs\n" << up.describe();
  // A release request would have had the keeper remove it.
  EXPECT_EQ(shmctl(id, IPC_STAT, &info), 0) << "their segment is gone";
}

}  // namespace
