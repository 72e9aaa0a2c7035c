// The whole system brought up by navsys on a short replay (or on the real
// GPS program reading a simulated receiver), the operator played through
// the shared block, and taken down again: fixes, course results and the
// track log checked on the way, nothing left behind at the end.
#include "block.h"
#include "processes.h"

#include "nmea_sim.h"
#include "support/name_server.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using support::Process;
using support::waitUntil;

// Ten fixes north-east out of Tokyo, 15 m/s: latitude and longitude change
// in every one, so every Waycalc cycle makes a course result.
const char* const replay =
    "$GPRMC,093000.00,A,3540.87200,N,13946.02600,E,29.2,045.00,180524,,,A*54\r\n"
    "$GPRMC,093001.00,A,3540.87772,N,13946.03305,E,29.2,045.00,180524,,,A*54\r\n"
    "$GPRMC,093002.00,A,3540.88345,N,13946.04009,E,29.2,045.00,180524,,,A*50\r\n"
    "$GPRMC,093003.00,A,3540.88917,N,13946.04714,E,29.2,045.00,180524,,,A*57\r\n"
    "$GPRMC,093004.00,A,3540.89489,N,13946.05418,E,29.2,045.00,180524,,,A*55\r\n"
    "$GPRMC,093005.00,A,3540.90062,N,13946.06123,E,29.2,045.00,180524,,,A*53\r\n"
    "$GPRMC,093006.00,A,3540.90634,N,13946.06828,E,29.2,045.00,180524,,,A*57\r\n"
    "$GPRMC,093007.00,A,3540.91206,N,13946.07532,E,29.2,045.00,180524,,,A*55\r\n"
    "$GPRMC,093008.00,A,3540.91779,N,13946.08237,E,29.2,045.00,180524,,,A*5A\r\n"
    "$GPRMC,093009.00,A,3540.92351,N,13946.08941,E,29.2,045.00,180524,,,A*5C\r\n";

struct Position {
  double north, east;
};

// The positions of the replay in decimal degrees, worked out by hand
// from ddmm.mmmmm: 35 + 40.87200 / 60 and so on.
std::vector<Position> replayPositions()
{
  std::vector<Position> out;
  std::istringstream in(replay);
  for (std::string line; std::getline(in, line);) {
    const double lat = std::stod(line.substr(19, 10)), lon = std::stod(line.substr(32, 11));
    out.push_back({std::floor(lat / 100) + std::fmod(lat, 100) / 60,
                   std::floor(lon / 100) + std::fmod(lon, 100) / 60});
  }
  return out;
}

// The operator's target, about 1.3 km north-east of the replay.
const Position target{35.6900, 139.7800};

double metres(Position a, Position b)
{
  const double r = 6371000, rad = M_PI / 180;
  const double dlat = (b.north - a.north) * rad, dlon = (b.east - a.east) * rad;
  const double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
                   std::cos(a.north * rad) * std::cos(b.north * rad) * std::sin(dlon / 2) * std::sin(dlon / 2);
  return 2 * r * std::asin(std::sqrt(h));
}

bool isReplayPosition(double north, double east)
{
  for (const Position& p : replayPositions())
    if (std::fabs(p.north - north) < 1e-6 && std::fabs(p.east - east) < 1e-6)
      return true;
  return false;
}

bool answersAt(int port)
{
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return connected;
}

// One navsys up in a directory of the test's; on destruction whatever is
// still running of it is killed and its block removed, so a failed test
// leaves nothing behind either.
class SystemRun {
 public:
  explicit SystemRun(const std::string& dir) : dir_(dir), run_dir_(dir + "/run")
  {
    std::ofstream(dir_ + "/route.rmc") << replay;
  }
  ~SystemRun()
  {
    if (const auto state = state_now())
      for (const navsys::Process& p : state->processes) {
        kill(p.role == navsys::Role::Helper ? p.id.pid : -p.id.pid, SIGKILL);
        if (navsys::alive(p.id))
          kill(p.id.pid, SIGKILL);
      }
    navsys::Block(run_dir_).remove();
  }

  const std::string& runDir() const { return run_dir_; }
  std::string replayFile() const { return dir_ + "/route.rmc"; }

  // navsys up with `args`, started through `launcher` when given (a
  // program that runs navsys with its arguments), until it says it is up.
  Process& up(const std::vector<std::string>& args, const std::vector<std::string>& launcher = {})
  {
    std::vector<std::string> words = launcher;
    words.insert(words.end(), {BIN_navsys, "up", "--run-dir", run_dir_});
    words.insert(words.end(), args.begin(), args.end());
    const std::string program = words.front();
    words.erase(words.begin());
    // No screen: the panel runs offscreen, as it would on such a host.
    process_ = std::make_unique<Process>(dir_, program, words,
                                         support::Env{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_TRUE(process_->waitForOutput("navsys: up in ", 60s)) << process_->describe();
    return *process_;
  }

  // navsys down from "another shell"; navsys up must end with 0.
  void down()
  {
    const support::RunResult result = support::run(dir_, BIN_navsys, {"down", "--run-dir", run_dir_}, {}, 60s);
    EXPECT_EQ(result.code, 0) << result.out << result.err;
    if (process_) {
      EXPECT_EQ(process_->waitForExit(30s), std::optional<int>(0)) << process_->describe();
    }
  }

  std::optional<navsys::State> state_now() const { return navsys::readState(run_dir_ + "/navsys.state"); }

  // The block as the panel has it.
  navsys::Block& block()
  {
    if (!block_) {
      block_ = std::make_unique<navsys::Block>(run_dir_);
      EXPECT_TRUE(waitUntil([&] { return block_->attach(); }, 10s)) << "no block in " << run_dir_;
    }
    return *block_;
  }

  std::vector<std::string> trackLog() const
  {
    std::vector<std::string> lines;
    std::ifstream in(run_dir_ + "/datalog.txt");
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }

  // After down: no process of the run, no segment, no state file.
  void expectNothingLeft(const navsys::State& state)
  {
    for (const navsys::Process& p : state.processes)
      EXPECT_FALSE(navsys::alive(p.id)) << p.name << " (pid " << p.id.pid << ") still runs";
    EXPECT_FALSE(navsys::Block(run_dir_).exists()) << "the shared block is still there";
    EXPECT_FALSE(state_now()) << "the state file is still there";
  }

 private:
  std::string dir_, run_dir_;
  std::unique_ptr<Process> process_;
  std::unique_ptr<navsys::Block> block_;
};

std::size_t count(const navsys::State& state, navsys::Role role)
{
  std::size_t n = 0;
  for (const navsys::Process& p : state.processes)
    n += p.role == role;
  return n;
}

TEST(Navsys, ReplayRunCarriesFixesTargetAndCourseAndLeavesNothingBehind)
{
  support::TempDir dir;
  SystemRun run(dir.path());
  const int port = support::freePort();
  Process& up = run.up({"--replay", run.replayFile(), "--nameserver", "127.0.0.1:" + std::to_string(port)});
  ASSERT_TRUE(up.running()) << up.describe();
  const std::optional<navsys::State> state = run.state_now();
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->nameserver_started);
  EXPECT_EQ(count(*state, navsys::Role::Program), 4u);
  EXPECT_EQ(count(*state, navsys::Role::Helper), 2u) << "the keeper and the panel";
  EXPECT_EQ(up.count("navsys: connected "), 6u) << up.describe();
  EXPECT_NE(up.output().find("the panel runs on Qt's offscreen platform"), std::string::npos);

  // The operator: INPUT of a target, calculate mode, START.
  navsys::Block& block = run.block();
  const double north = target.north, east = target.east;
  block.press(1, 1, &north, &east);

  ASSERT_TRUE(waitUntil([&] { return block.read().state == 'A'; }, 15s)) << up.describe();
  const navsys::BlockView fix = block.read();
  EXPECT_TRUE(isReplayPosition(fix.north, fix.east)) << fix.north << " " << fix.east;
  EXPECT_EQ(fix.angle, 45.0);

  // A course to the operator's target: its distance is that of a replay
  // position to the target (a course to any other target would be far off).
  ASSERT_TRUE(waitUntil([&] { return block.read().direction != 0; }, 20s)) << up.describe();
  const navsys::BlockView course = block.read();
  double nearest = 1e12, furthest = 0;
  for (const Position& p : replayPositions()) {
    nearest = std::min(nearest, metres(p, target));
    furthest = std::max(furthest, metres(p, target));
  }
  EXPECT_GT(course.distance, nearest * 0.95);
  EXPECT_LT(course.distance, furthest * 1.05);
  EXPECT_TRUE(course.direction == 'L' || course.direction == 'R' || course.direction == 'S')
      << "direction " << static_cast<int>(course.direction);
  EXPECT_TRUE(up.waitForOutput("navsys: first course result in the block", 5s)) << up.describe();

  ASSERT_TRUE(waitUntil([&] { return run.trackLog().size() >= 2; }, 10s));
  for (const std::string& line : run.trackLog()) {
    double n = 0, e = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf\t%lf", &n, &e), 2) << line;
    EXPECT_TRUE(isReplayPosition(n, e)) << line;
  }

  run.down();
  run.expectNothingLeft(*state);
  EXPECT_FALSE(answersAt(port)) << "the name server navsys started still answers";
  EXPECT_TRUE(up.waitForOutput("navsys: the track picture is ", 1s)) << up.describe();
  struct stat picture;
  EXPECT_EQ(stat((run.runDir() + "/track.png").c_str(), &picture), 0);
}

// Waycalc and Trackscribe as modules of one rtc-manager, on a name server
// that was there before; then everything killed at once, and a second up
// in the same directory must work without any cleaning by hand.
TEST(Navsys, ModulesRunSurvivesAKillOfEverythingAndLeavesNoName)
{
  support::Sandbox box;
  SystemRun run(box.dir());
  const std::vector<std::string> args = {"--modules", "--start", "--replay", run.replayFile(),
                                         "--nameserver", box.names().address()};
  Process& first = run.up(args);
  std::optional<navsys::State> state = run.state_now();
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->nameserver_started);
  EXPECT_EQ(count(*state, navsys::Role::Program), 2u) << "Fixreplay and Navbridge";
  ASSERT_EQ(count(*state, navsys::Role::Manager), 1u);
  for (const navsys::Process& p : state->processes) {
    if (p.role == navsys::Role::Manager) {
      EXPECT_EQ(p.instances.size(), 2u) << "Waycalc and Trackscribe in the manager";
    }
  }
  ASSERT_TRUE(waitUntil([&] { return !run.trackLog().empty(); }, 15s)) << first.describe();

  first.signal(SIGKILL);
  first.waitForExit(5s);
  for (const navsys::Process& p : state->processes)
    kill(p.id.pid, SIGKILL);
  ASSERT_TRUE(waitUntil([&] {
    for (const navsys::Process& p : state->processes)
      if (navsys::alive(p.id))
        return false;
    return true;
  }, 10s));

  Process& second = run.up(args);
  EXPECT_NE(second.output().find("did not end in order"), std::string::npos) << second.describe();
  state = run.state_now();
  ASSERT_TRUE(state);
  navsys::Block& block = run.block();
  ASSERT_TRUE(waitUntil([&] { return block.read().state == 'A'; }, 15s)) << second.describe();

  run.down();
  run.expectNothingLeft(*state);
  for (const std::string& name : box.names().names())
    EXPECT_TRUE(name.size() < 4 || (name.substr(name.size() - 4) != ".rtc" && name.substr(name.size() - 4) != ".mgr"))
        << "left in the name server: " << name;
}

// Where a private mount namespace is allowed: the options of unshare that
// give one (a user namespace with it when only that works). Empty with
// the reason otherwise.
std::vector<std::string> privateMounts(const std::string& dir, const std::string& terminal, std::string& why)
{
  for (const std::vector<std::string>& options : {std::vector<std::string>{"-m"}, {"-r", "-m"}}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--propagation", "private", WITH_DEVICE, terminal, dir + "/probe", "/bin/true"});
    const support::RunResult probe = support::run(dir, "/usr/bin/unshare", args);
    if (probe.code == 0)
      return options;
    why += " unshare " + options.back() + ": " + probe.err;
  }
  return {};
}

TEST(Navsys, ReceiverRunReadsTheSimulatedReceiverThroughGPS)
{
  support::Sandbox box;
  SystemRun run(box.dir());
  component_testing::NmeaSim sim(BIN_nmea_sim, box.dir(), replay);
  std::string why;
  std::vector<std::string> launcher = privateMounts(box.dir(), sim.terminal(), why);
  if (launcher.empty())
    GTEST_SKIP() << "private mount namespaces are not permitted here:" << why;
  launcher.insert(launcher.begin(), "/usr/bin/unshare");
  launcher.insert(launcher.end(), {"--propagation", "private", WITH_DEVICE, sim.terminal(), box.dir() + "/stage"});

  Process& up = run.up({"--receiver", "--start", "--nameserver", box.names().address()}, launcher);
  const std::optional<navsys::State> state = run.state_now();
  ASSERT_TRUE(state);
  bool gps = false;
  for (const navsys::Process& p : state->processes)
    gps = gps || p.name == "GPS";
  EXPECT_TRUE(gps) << up.describe();
  navsys::Block& block = run.block();
  ASSERT_TRUE(waitUntil([&] { return block.read().state == 'A'; }, 15s)) << up.describe();
  const navsys::BlockView fix = block.read();
  EXPECT_TRUE(isReplayPosition(fix.north, fix.east)) << fix.north << " " << fix.east;

  run.down();
  run.expectNothingLeft(*state);
}

TEST(Navsys, AMissingReceiverIsToldBeforeAnythingStarts)
{
  struct stat device;
  if (stat("/dev/ttyUSB0", &device) == 0)
    GTEST_SKIP() << "this host has a /dev/ttyUSB0";
  support::TempDir dir;
  const support::RunResult result =
      support::run(dir.path(), BIN_navsys, {"up", "--receiver", "--run-dir", dir.file("run")});
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find("no receiver at /dev/ttyUSB0"), std::string::npos) << result.err;
  EXPECT_NE(access(dir.file("run").c_str(), F_OK), 0) << "the run directory was made";
}

}  // namespace
