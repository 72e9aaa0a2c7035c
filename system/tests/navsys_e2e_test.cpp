// The whole system brought up by navsys on a short replay (or on the real
// GPS program reading a simulated receiver), the operator played through
// the shared block, and taken down again: fixes, course results and the
// track log checked on the way, nothing left behind at the end.
#include "block.h"
#include "processes.h"
#include "system_run.h"

#include "nmea_sim.h"
#include "support/name_server.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using support::Process;
using support::waitUntil;
using namespace system_testing;

// The operator's target, about 1.3 km north-east of the replay.
const Position target{35.6900, 139.7800};

double metres(Position a, Position b) {
  const double r = 6371000, rad = M_PI / 180;
  const double dlat = (b.north - a.north) * rad, dlon = (b.east - a.east) * rad;
  const double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
                   std::cos(a.north * rad) * std::cos(b.north * rad) * std::sin(dlon / 2) * std::sin(dlon / 2);
  return 2 * r * std::asin(std::sqrt(h));
}

// navsys status --json of the running system, parsed; navsys logs in
// UTF-8, a program's alone, all with their names, followed with -f.
void expectStatusAndLogs(SystemRun& run, const navsys::State& state) {
  const support::RunResult status =
      support::run(run.runDir(), BIN_navsys, {"status", "--json", "--run-dir", run.runDir()});
  EXPECT_EQ(status.code, 0) << status.out << status.err;
  nlohmann::json report;
  ASSERT_NO_THROW(report = nlohmann::json::parse(status.out)) << status.out;
  EXPECT_EQ(report["run_dir"], run.runDir());
  EXPECT_EQ(report["navsys"]["running"], true);
  ASSERT_EQ(report["programs"].size(), state.processes.size()) << status.out;
  for (const nlohmann::json& program : report["programs"]) {
    const std::string name = program["name"];
    EXPECT_EQ(program["state"], "running") << name;
    EXPECT_GT(program["pid"].get<int>(), 0) << name;
    EXPECT_GE(program["uptime"].get<double>(), 0) << name;
    for (const nlohmann::json& component : program["components"]) EXPECT_EQ(component["state"], "ACTIVE") << name;
  }
  // The fix's age, from the times navsys up's watch keeps: a fix is in the
  // block, so once the watch has looked it is known.
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto again = support::run(run.runDir(), BIN_navsys, {"status", "--json", "--run-dir", run.runDir()});
        const auto parsed = nlohmann::json::parse(again.out, nullptr, false);
        return !parsed.is_discarded() && parsed["fix_age"].is_number() && parsed["fix_age"].get<double>() >= 0;
      },
      10s))
      << "no fix_age";
  const nlohmann::json& block = report["block"];
  EXPECT_EQ(block["state"], "A");
  EXPECT_TRUE(isReplayPosition(block["north"], block["east"])) << block;
  EXPECT_EQ(block["on"], 1);
  EXPECT_EQ(block["mode"], 1);
  const std::string line = report["status_line"];
  EXPECT_EQ(line.rfind("fix A ", 0), 0u) << "not the line navsys up shows: " << line;
  EXPECT_TRUE(report["messages"].is_array());

  // Fixreplay's Japanese console line, as it reads in a UTF-8 terminal.
  const support::RunResult one =
      support::run(run.runDir(), BIN_navsys, {"logs", "--run-dir", run.runDir(), "Fixreplay"});
  EXPECT_EQ(one.code, 0) << one.err;
  // Each line after the time it came.
  const std::string at = R"(\n\d\d:\d\d:\d\d )";
  EXPECT_TRUE(std::regex_search(one.out, std::regex(at + "Satellite state:A 有効\n"))) << one.out.substr(0, 2000);
  EXPECT_EQ(one.out.find("--:--:--"), std::string::npos) << "a line of no time: " << one.out.substr(0, 2000);
  EXPECT_EQ(one.out.find('\x1b'), std::string::npos) << "an escape sequence is left";
  EXPECT_NE(one.err.find("the track log is " + run.runDir() + "/datalog.txt"), std::string::npos) << one.err;
  const support::RunResult all = support::run(run.runDir(), BIN_navsys, {"logs", "--run-dir", run.runDir()});
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_TRUE(std::regex_search(all.out, std::regex(at + R"(Fixreplay   \| Satellite state:A 有効\n)")))
      << all.out.substr(0, 2000);
  EXPECT_TRUE(std::regex_search(all.out, std::regex(at + R"(Waycalc     \| )"))) << all.out.substr(0, 2000);
  const support::RunResult unknown = support::run(run.runDir(), BIN_navsys, {"logs", "--run-dir", run.runDir(), "GPS"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_NE(unknown.err.find("no log of \"GPS\" in " + run.runDir() + "/logs; the programs are: Fixreplay, "),
            std::string::npos)
      << unknown.err;

  // Followed: a line written after the start shows; Ctrl-C ends it.
  Process follow(run.runDir(), BIN_navsys, {"logs", "--run-dir", run.runDir(), "-f", "Fixreplay"});
  ASSERT_TRUE(follow.waitForOutput("\n", 10s)) << follow.describe();
  const std::size_t lines = follow.count("gpsdata line:");
  EXPECT_LE(lines, 10u) << "more than the last ten lines before following";
  EXPECT_TRUE(waitUntil([&] { return follow.count("gpsdata line:") > lines; }, 10s)) << follow.describe();
  follow.signal(SIGINT);
  EXPECT_EQ(follow.waitForExit(5s), std::optional<int>(0)) << follow.describe();
}

TEST(Navsys, ReplayRunCarriesFixesTargetAndCourseAndLeavesNothingBehind) {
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
  expectWholeLines(run.runDir() + "/datalog.txt");
  // What the run keeps is the operator's alone.
  struct stat mode;
  ASSERT_EQ(stat(run.runDir().c_str(), &mode), 0);
  EXPECT_EQ(mode.st_mode & 0777, 0700u) << "run directory";
  ASSERT_EQ(stat((run.runDir() + "/logs/Waycalc.log").c_str(), &mode), 0);
  EXPECT_EQ(mode.st_mode & 0777, 0600u) << "program log";
  expectStatusAndLogs(run, *state);

  run.down();
  run.expectNothingLeft(*state);
  EXPECT_FALSE(answersAt(port)) << "the name server navsys started still answers";
  EXPECT_TRUE(up.waitForOutput("navsys: the track picture is ", 1s)) << up.describe();
  struct stat picture;
  EXPECT_EQ(stat((run.runDir() + "/track.png").c_str(), &picture), 0);
  EXPECT_TRUE(
      up.waitForOutput("navsys: down; the track log is " + run.runDir() + "/datalog.txt (this run from line 1)\n", 1s))
      << up.describe();
}

// A receiver's own recording, every sentence and its widths as sent (a
// Quectel L76K in gpsd's regression logs, west of Greenwich): by default
// the status line says the fixed columns read it wrong; with --nmea-fields
// it guides, west negative, with no rmc-relayout step.
TEST(Navsys, ARecordingOfAnotherLayoutIsToldAndReadByItsCommasWithNmeaFields) {
  support::TempDir dir;
  const std::string recording =
      dir.write("drive.nmea",
                "$GNGGA,055234.000,4739.71890,N,12219.58362,W,1,12,0.9,40.0,M,-17.0,M,,*5B\r\n"
                "$GNRMC,055234.000,A,4739.71890,N,12219.58362,W,0.00,286.35,050826,,,A,V*13\r\n"
                "$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74\r\n"
                "$GNRMC,055237.400,A,4739.71889,N,12219.58360,W,0.00,286.35,050826,,,A,V*1E\r\n");
  {
    support::TempDir fixed;
    SystemRun run(fixed.path());
    Process& up =
        run.up({"--replay", recording, "--start", "--nameserver", "127.0.0.1:" + std::to_string(support::freePort())});
    EXPECT_TRUE(up.waitForOutput(" | sentences in another layout: try --nmea-fields\n", 20s)) << up.describe();
    run.down();
  }
  support::TempDir fields;
  SystemRun run(fields.path());
  Process& up = run.up({"--replay", recording, "--start", "--nmea-fields", "--nameserver",
                        "127.0.0.1:" + std::to_string(support::freePort())});
  navsys::Block& block = run.block();
  ASSERT_TRUE(waitUntil([&] { return block.read().state == 'A'; }, 20s)) << up.describe();
  const navsys::BlockView fix = block.read();
  EXPECT_NEAR(fix.north, 47 + 39.7189 / 60, 1e-6);
  EXPECT_NEAR(fix.east, -(122 + 19.5836 / 60), 1e-6);
  EXPECT_EQ(fix.angle, 286.35);
  EXPECT_NE(support::readFile(run.runDir() + "/logs/Fixreplay.log").find(" : -122.326394\n"), std::string::npos);
  EXPECT_EQ(up.output().find("sentences in another layout"), std::string::npos) << up.describe();
  run.down();
}

// Waycalc and Trackscribe as modules of one rtc-manager, on a name server
// that was there before; then everything killed at once, and a second up
// in the same directory must work without any cleaning by hand. The track
// log keeps both runs' lines, the second's after the first's, and the
// track log of an older navsys beside it stays as it was.
TEST(Navsys, ModulesRunSurvivesAKillOfEverythingAndLeavesNoName) {
  support::Sandbox box;
  SystemRun run(box.dir());
  const std::vector<std::string> args = {"--modules",      "--start",      "--replay",
                                         run.replayFile(), "--nameserver", box.names().address()};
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
  for (const navsys::Process& p : state->processes) kill(p.id.pid, SIGKILL);
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const navsys::Process& p : state->processes)
          if (navsys::alive(p.id)) return false;
        return true;
      },
      10s));

  const std::vector<std::string> first_lines = run.trackLog();
  const std::string older = run.runDir() + "/datalog.txt.old";
  ASSERT_TRUE(support::writeFile(older, "35.0\t139.0\n"));

  Process& second = run.up(args);
  EXPECT_NE(second.output().find("did not end in order"), std::string::npos) << second.describe();
  state = run.state_now();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->track_from, static_cast<long>(first_lines.size()) + 1);
  const std::string from = "(this run from line " + std::to_string(first_lines.size() + 1) + ")";
  EXPECT_NE(second.output().find("the track log is " + run.runDir() + "/datalog.txt " + from), std::string::npos)
      << second.describe();
  navsys::Block& block = run.block();
  ASSERT_TRUE(waitUntil([&] { return block.read().state == 'A'; }, 15s)) << second.describe();
  ASSERT_TRUE(waitUntil([&] { return run.trackLog().size() > first_lines.size(); }, 15s)) << second.describe();
  const std::vector<std::string> both = run.trackLog();
  EXPECT_EQ(std::vector<std::string>(both.begin(), both.begin() + static_cast<long>(first_lines.size())), first_lines);
  expectWholeLines(run.runDir() + "/datalog.txt");

  run.down();
  run.expectNothingLeft(*state);
  EXPECT_EQ(componentNames(box.names().names()), std::vector<std::string>{}) << "left in the name server";
  EXPECT_TRUE(second.waitForOutput("navsys: down; the track log is " + run.runDir() + "/datalog.txt " + from, 1s))
      << second.describe();
  EXPECT_TRUE(second.waitForOutput("navsys: the track picture is ", 1s)) << second.describe();
  EXPECT_EQ(support::readFile(older), "35.0\t139.0\n") << "the older navsys's track log changed";
}

// Where a private mount namespace is allowed: the options of unshare that
// give one (a user namespace with it when only that works). Empty with
// the reason otherwise.
std::vector<std::string> privateMounts(const std::string& dir, const std::string& terminal, std::string& why) {
  for (const std::vector<std::string>& options : {std::vector<std::string>{"-m"}, {"-r", "-m"}}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--propagation", "private", BIN_with_device, terminal, dir + "/probe", "/bin/true"});
    const support::RunResult probe = support::run(dir, "/usr/bin/unshare", args);
    if (probe.code == 0) return options;
    why += " unshare " + options.back() + ": " + probe.err;
  }
  return {};
}

TEST(Navsys, ReceiverRunReadsTheSimulatedReceiverThroughGPS) {
  support::Sandbox box;
  SystemRun run(box.dir());
  component_testing::NmeaSim sim(BIN_nmea_sim, box.dir(), replay);
  std::string why;
  std::vector<std::string> launcher = privateMounts(box.dir(), sim.terminal(), why);
  if (launcher.empty()) GTEST_SKIP() << "private mount namespaces are not permitted here:" << why;
  launcher.insert(launcher.begin(), "/usr/bin/unshare");
  launcher.insert(launcher.end(), {"--propagation", "private", BIN_with_device, sim.terminal(), box.dir() + "/stage"});

  Process& up = run.up({"--receiver", "--start", "--nameserver", box.names().address()}, launcher);
  const std::optional<navsys::State> state = run.state_now();
  ASSERT_TRUE(state);
  bool gps = false;
  for (const navsys::Process& p : state->processes) gps = gps || p.name == "GPS";
  EXPECT_TRUE(gps) << up.describe();
  navsys::Block& block = run.block();
  ASSERT_TRUE(waitUntil([&] { return block.read().state == 'A'; }, 15s)) << up.describe();
  const navsys::BlockView fix = block.read();
  EXPECT_TRUE(isReplayPosition(fix.north, fix.east)) << fix.north << " " << fix.east;

  // A receiver's cycle lasts more than Trackscribe's second; the log grows
  // all the same, with the receiver's positions.
  ASSERT_TRUE(waitUntil([&] { return !run.trackLog().empty(); }, 20s)) << up.describe();
  const std::size_t first = run.trackLog().size();
  ASSERT_TRUE(waitUntil([&] { return run.trackLog().size() > first; }, 20s)) << up.describe();
  expectWholeLines(run.runDir() + "/datalog.txt");

  run.down();
  run.expectNothingLeft(*state);
  EXPECT_TRUE(up.waitForOutput("navsys: the track picture is ", 1s)) << up.describe();
  struct stat picture;
  EXPECT_EQ(stat((run.runDir() + "/track.png").c_str(), &picture), 0);
}

// The default system, on its own sockets in the default run directory,
// is found from another shell with no option at all: rtc-ctl, navsys
// status and navsys down.
TEST(Navsys, TheDefaultSystemIsFoundWithoutOptionsFromAnotherShell) {
  support::TempDir dir;
  std::ofstream(dir.file("route.rmc")) << replay;
  // The user's state directory, and no name server of the caller's.
  const support::Env env{
      {"XDG_STATE_HOME", dir.path()}, {"RTC_NAMESERVERS", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
  const std::string run_dir = dir.path() + "/guidance/run";
  struct KillAll {
    std::string state;
    ~KillAll() {
      if (const auto left = navsys::readState(state))
        for (const navsys::Process& p : left->processes)
          if (navsys::alive(p.id)) kill(p.id.pid, SIGKILL);
    }
  } kill_all{run_dir + "/navsys.state"};
  Process up(dir.path(), BIN_navsys, {"up", "--replay", dir.file("route.rmc")}, env);
  ASSERT_TRUE(up.waitForOutput("navsys: up in ", 60s)) << up.describe();
  navsys::Block block(run_dir);

  const support::RunResult ls = support::run(dir.path(), BIN_rtc_ctl, {"ls"}, env);
  EXPECT_EQ(ls.code, 0) << ls.err;
  for (const char* name : {"Fixreplay0", "Navbridge0", "Waycalc0", "Trackscribe0"})
    EXPECT_NE(ls.out.find(name), std::string::npos) << ls.out;
  const support::RunResult status = support::run(dir.path(), BIN_navsys, {"status"}, env);
  EXPECT_EQ(status.code, 0) << status.out << status.err;
  EXPECT_NE(status.out.find("name server unix:" + run_dir + "/sockets/names"), std::string::npos) << status.out;
  EXPECT_EQ(status.out.find("not answering"), std::string::npos) << status.out;
  const support::RunResult down = support::run(dir.path(), BIN_navsys, {"down"}, env, 60s);
  EXPECT_EQ(down.code, 0) << down.out << down.err;
  EXPECT_EQ(up.waitForExit(30s), std::optional<int>(0)) << up.describe();
  block.remove();
  // Made by navsys, with the parent it needed: the user's alone.
  for (const std::string& made : {dir.path() + "/guidance", run_dir}) {
    struct stat info;
    ASSERT_EQ(stat(made.c_str(), &info), 0) << made;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
  }
}

TEST(Navsys, AMissingReceiverIsToldBeforeAnythingStarts) {
  struct stat device;
  if (stat("/dev/ttyUSB0", &device) == 0) GTEST_SKIP() << "this host has a /dev/ttyUSB0";
  support::TempDir dir;
  const support::RunResult result =
      support::run(dir.path(), BIN_navsys, {"up", "--receiver", "--run-dir", dir.file("run")});
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find("no receiver at /dev/ttyUSB0"), std::string::npos) << result.err;
  EXPECT_NE(access(dir.file("run").c_str(), F_OK), 0) << "the run directory was made";
}

// A replay file that is none is told for what it is before anything
// starts: a FIFO would hang the copy, a directory cannot be read.
TEST(Navsys, AReplayFileThatIsNoneIsToldForWhatItIs) {
  support::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("route").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(dir.file("route.fifo").c_str(), 0600), 0);
  const struct {
    std::string replay, says;
  } cases[] = {
      {dir.file("route"), dir.file("route") + " is a directory"},
      {dir.file("route.fifo"), dir.file("route.fifo") + " is not a regular file"},
      {dir.file("none"), "missing " + dir.file("none")},
  };
  for (const auto& c : cases) {
    const support::RunResult result =
        support::run(dir.path(), BIN_navsys, {"up", "--replay", c.replay, "--run-dir", dir.file("run")}, {}, 20s);
    EXPECT_EQ(result.code, 1) << c.replay;
    EXPECT_NE(result.err.find("error: " + c.says), std::string::npos) << result.err;
    EXPECT_FALSE(navsys::readState(dir.file("run") + "/navsys.state")) << "something started for " << c.replay;
  }
}

// A track log that is no file is refused by its name before anything
// starts: Trackscribe would hang opening a FIFO (and navsys up with it),
// fail on a directory, and write wherever a link leads.
TEST(Navsys, ATrackLogThatIsNoFileIsRefusedBeforeAnythingStarts) {
  support::TempDir dir;
  const std::string elsewhere = dir.file("elsewhere");
  const struct {
    const char* kind;
    std::function<int(const char*)> make;
  } cases[] = {
      {"a FIFO", [](const char* path) { return mkfifo(path, 0600); }},
      {"a directory", [](const char* path) { return mkdir(path, 0700); }},
      {"a symbolic link", [&](const char* path) { return symlink(elsewhere.c_str(), path); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string run = dir.file("run" + std::to_string(++n));
    ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
    ASSERT_EQ(c.make((run + "/datalog.txt").c_str()), 0);
    const support::RunResult result = support::run(dir.path(), BIN_navsys, {"up", "--run-dir", run}, {}, 20s);
    EXPECT_EQ(result.code, 1) << result.out << result.err;
    EXPECT_NE(result.err.find("navsys: error: the track log " + run + "/datalog.txt is " + c.kind), std::string::npos)
        << result.err;
    EXPECT_FALSE(navsys::readState(run + "/navsys.state")) << "something started";
    EXPECT_NE(access((run + "/sockets").c_str(), F_OK), 0) << "the sockets' directory was made";
  }
  EXPECT_NE(access(elsewhere.c_str(), F_OK), 0);
}

// The track as GPX of a running system and of its run once ended: a point
// for every line this run logged, each with the time it was logged.
TEST(Navsys, ExportOfARunGivesEveryLoggedFixWithItsTime) {
  support::TempDir dir;
  SystemRun run(dir.path());
  const std::time_t began = std::time(nullptr);
  char earliest[32];
  std::strftime(earliest, sizeof earliest, "%Y-%m-%dT%H:%M:%S", std::gmtime(&began));
  Process& up = run.up({"--replay", run.replayFile(), "--start"});
  ASSERT_TRUE(up.running()) << up.describe();
  ASSERT_TRUE(waitUntil([&] { return run.trackLog().size() >= 3; }, 20s)) << up.describe();

  const std::string gpx = dir.file("track.gpx");
  auto exportedPoints = [&] {
    const support::RunResult r =
        support::run(dir.path(), BIN_navsys, {"export", "--gpx", gpx, "--run-dir", run.runDir()});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    std::vector<std::pair<Position, std::string>> points;
    const std::string text = support::readFile(gpx);
    for (auto at = text.find("<trkpt "); at != std::string::npos; at = text.find("<trkpt ", at + 1)) {
      double north = 0, east = 0;
      char time[32] = "";
      EXPECT_GE(std::sscanf(text.c_str() + at, "<trkpt lat=\"%lf\" lon=\"%lf\"><time>%24[^<]", &north, &east, time), 2);
      points.push_back({{north, east}, time});
    }
    return points;
  };
  // Running: the log may grow by a line between the export and this look.
  const auto running = exportedPoints();
  EXPECT_GE(running.size(), 3u);
  EXPECT_LE(running.size(), run.trackLog().size());
  run.down();
  const auto ended = exportedPoints();
  EXPECT_EQ(ended.size(), run.trackLog().size());
  EXPECT_GE(ended.size(), running.size());
  for (const auto& [p, time] : ended) {
    EXPECT_TRUE(isReplayPosition(p.north, p.east)) << p.north << " " << p.east;
    EXPECT_EQ(time.size(), 24u) << time;
    EXPECT_GE(time, std::string(earliest)) << "logged before the run began";
  }
}

}  // namespace
