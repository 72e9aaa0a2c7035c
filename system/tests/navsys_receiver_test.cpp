// The whole system on a receiver as common ones are: nmea-sim --receiver
// on a pseudo-terminal, named to navsys by a link (navsys up --receiver
// LINK), in the default mode with a receiver set to send only RMC, and with
// --nmea-fields on every sentence a receiver sends, south and west of
// Greenwich. Then the receiver unplugged and plugged in again. Last, the
// alarms of a receiver that loses its fix, and of one whose fix is poor.
#include "block.h"
#include "system_run.h"

#include "support/process.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using support::Process;
using support::waitUntil;
using namespace system_testing;

// A receiver set to send only RMC, in the widths of the fixed columns: a
// speed under ten knots with two decimals ("7.78"), a course of three
// digits ("120.00"), east-south-east out of Tokyo.
const std::vector<std::string> only_rmc = {"--sentences",      "RMC", "--speed",   "4",
                                           "--speed-decimals", "2",   "--heading", "120"};

// The receiver's clock at its first fix: the same route in the live run
// and in the one written to a file.
const char* const first_fix_time = "2024-05-18T09:30:00";

// Degrees of "ddmm.mmmm" and its hemisphere letter, south and west negative.
double degrees(const std::string& field, const std::string& hemisphere) {
  const double value = std::stod(field);
  const double unsigned_degrees = std::floor(value / 100) + std::fmod(value, 100) / 60;
  return hemisphere == "S" || hemisphere == "W" ? -unsigned_degrees : unsigned_degrees;
}

// The positions of the RMC sentences among `lines`, read by their commas.
std::vector<Position> rmcPositions(const std::string& lines) {
  std::vector<Position> out;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 6 || line.compare(3, 3, "RMC") != 0) continue;
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    if (f.size() > 6 && f[2] == "A") out.push_back({degrees(f[3], f[4]), degrees(f[5], f[6])});
  }
  return out;
}

// nmea-sim --receiver on a pseudo-terminal, with `link` to its terminal.
class Receiver {
 public:
  Receiver(const std::string& dir, const std::vector<std::string>& route)
      : dir_(dir), link_(dir + "/ttyGPS"), route_(route) {
    std::vector<std::string> args = options();
    args.insert(args.end(), {"--link", link_});
    sim_.emplace(dir, BIN_nmea_sim, args);
    struct stat there;
    EXPECT_TRUE(waitUntil([&] { return lstat(link_.c_str(), &there) == 0; }, 10s)) << sim_->describe();
    char target[PATH_MAX] = {};
    if (readlink(link_.c_str(), target, sizeof target - 1) > 0) terminal_ = target;
  }

  const std::string& link() const { return link_; }
  const std::string& terminal() const { return terminal_; }

  // The route's first `count` fixes, as the receiver sends them.
  std::vector<Position> route(int count = 300) const {
    std::vector<std::string> args = options();
    args.insert(args.end(), {"--out", "-", "--count", std::to_string(count)});
    const support::RunResult written = support::run(dir_, BIN_nmea_sim, args);
    EXPECT_EQ(written.code, 0) << written.err;
    return rmcPositions(written.out);
  }

 private:
  std::vector<std::string> options() const {
    std::vector<std::string> args = {"--receiver", "--utc", first_fix_time, "--heading", "45", "--speed", "15"};
    // Later options win: a route may go slower, or elsewhere.
    args.insert(args.end(), route_.begin(), route_.end());
    return args;
  }

  std::string dir_, link_, terminal_;
  std::vector<std::string> route_;
  std::optional<Process> sim_;
};

bool onRoute(const std::vector<Position>& route, double north, double east, double within) {
  for (const Position& p : route)
    if (std::fabs(p.north - north) <= within && std::fabs(p.east - east) <= within) return true;
  return false;
}

// Every track-log line is a position of the route, as Trackscribe prints it.
void expectTrackOnRoute(const SystemRun& run, const std::vector<Position>& route) {
  for (const std::string& line : run.trackLog()) {
    double north = 0, east = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf\t%lf", &north, &east), 2) << line;
    EXPECT_TRUE(onRoute(route, north, east, 0.5e-6)) << line;
  }
}

// A fix, a course result to the target and a track log that grows, each
// position one of the route's to the digit the receiver printed.
void expectGuidance(SystemRun& run, Process& up, const std::vector<Position>& route, double heading) {
  navsys::Block& block = run.block();
  ASSERT_TRUE(waitUntil([&] { return block.read().state == 'A'; }, 30s)) << up.describe();
  const navsys::BlockView fix = block.read();
  EXPECT_TRUE(onRoute(route, fix.north, fix.east, 1e-9)) << fix.north << " " << fix.east;
  EXPECT_EQ(fix.angle, heading);
  ASSERT_TRUE(waitUntil([&] { return block.read().direction != 0; }, 40s)) << up.describe();
  EXPECT_GT(block.read().distance, 50);
  ASSERT_TRUE(waitUntil([&] { return run.trackLog().size() >= 2; }, 20s)) << up.describe();
  const std::size_t lines = run.trackLog().size();
  ASSERT_TRUE(waitUntil([&] { return run.trackLog().size() > lines; }, 20s)) << "the track log stopped growing";
  expectTrackOnRoute(run, route);
}

TEST(ReceiverRun, DefaultModeGuidesOnAReceiverSendingOnlyRmcInTheFixedWidths) {
  support::Sandbox box;
  SystemRun run(box.dir());
  Receiver receiver(box.dir(), only_rmc);
  const std::vector<Position> route = receiver.route();
  ASSERT_FALSE(route.empty());
  Process& up = run.up({"--receiver", receiver.link(), "--start", "--target", "35.6750,139.7800", "--nameserver",
                        box.names().address()});
  expectGuidance(run, up, route, 120);
  EXPECT_EQ(up.output().find("sentences in another layout"), std::string::npos) << up.describe();
  const std::optional<navsys::State> state = run.state_now();
  ASSERT_TRUE(state);
  run.down();
  run.expectNothingLeft(*state);
}

TEST(ReceiverRun, NmeaFieldsGuidesOnEverySentenceOfAReceiverSouthAndWest) {
  support::Sandbox box;
  SystemRun run(box.dir());
  Receiver receiver(
      box.dir(), {"--talker", "GN", "--time-decimals", "3", "--minute-decimals", "4", "--start", "33.8688S,151.2093W"});
  const std::vector<Position> route = receiver.route();
  ASSERT_FALSE(route.empty());
  ASSERT_LT(route.front().north, 0);
  ASSERT_LT(route.front().east, 0);
  Process& up = run.up({"--receiver", receiver.link(), "--nmea-fields", "--start", "--target", "-33.8600,-151.2000",
                        "--nameserver", box.names().address()});
  expectGuidance(run, up, route, 45);
  EXPECT_EQ(up.output().find("sentences in another layout"), std::string::npos) << up.describe();
  const std::optional<navsys::State> state = run.state_now();
  ASSERT_TRUE(state);
  run.down();
  run.expectNothingLeft(*state);
}

TEST(ReceiverRun, AnUnpluggedReceiverIsToldAndReadAgainOnceBack) {
  support::Sandbox box;
  SystemRun run(box.dir());
  Receiver receiver(box.dir(), only_rmc);
  Process& up = run.up({"--receiver", receiver.link(), "--start", "--nameserver", box.names().address()});
  navsys::Block& block = run.block();
  ASSERT_TRUE(waitUntil([&] { return block.read().state == 'A'; }, 30s)) << up.describe();
  const std::string log = run.runDir() + "/logs/GPS.log";
  const std::string gone = "GPS: receiver gone: " + receiver.link() + ": No such file or directory";

  ASSERT_EQ(unlink(receiver.link().c_str()), 0);
  const auto unplugged = std::chrono::steady_clock::now();
  EXPECT_TRUE(up.waitForOutput("receiver gone | run on | measure mode", 10s)) << up.describe();
  ASSERT_TRUE(waitUntil([&] { return support::readFile(log).find(gone) != std::string::npos; }, 10s))
      << support::readFile(log);
  const navsys::BlockView before = block.read();

  ASSERT_EQ(symlink(receiver.terminal().c_str(), receiver.link().c_str()), 0);
  ASSERT_TRUE(waitUntil(
      [&] { return support::readFile(log).find("GPS: receiver back at " + receiver.link()) != std::string::npos; },
      10s))
      << support::readFile(log);
  const double away = std::chrono::duration<double>(std::chrono::steady_clock::now() - unplugged).count();
  ASSERT_TRUE(waitUntil([&] { return block.read().north != before.north; }, 15s)) << "no fix since it came back";

  // One line a cycle at most, and a cycle lasts a second or more.
  std::size_t lines = 0;
  const std::string text = support::readFile(log);
  for (std::size_t at = text.find(gone); at != std::string::npos; at = text.find(gone, at + 1)) ++lines;
  EXPECT_GE(lines, 1u);
  EXPECT_LE(static_cast<double>(lines), away + 1) << text;
  run.down();
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

nlohmann::json statusJson(const SystemRun& run) {
  const support::RunResult status =
      support::run(run.runDir(), BIN_navsys, {"status", "--json", "--run-dir", run.runDir()});
  EXPECT_EQ(status.code, 0) << status.err;
  return nlohmann::json::parse(status.out, nullptr, false);
}

// navsys up on the receiver in the field layout, the spans of its alarms
// made short, as --help says they can be.
Process& upWithShortAlarms(SystemRun& run, const Receiver& receiver, support::Sandbox& box) {
  return run.up({"--receiver", receiver.link(), "--nmea-fields", "--start", "--nameserver", box.names().address(),
                 "--alarm-grace", "2", "--alarm-no-fix", "5"});
}

// Fixes, then 20 s of status V, then fixes again: one alarm, told once
// when it starts, shown while it lasts, and one clear once it ends.
TEST(ReceiverRun, TwentySecondsWithoutAFixRaiseOneAlarmAndOneClear) {
  support::Sandbox box;
  SystemRun run(box.dir());
  Receiver receiver(box.dir(), {"--dropout-at", "25:20"});
  Process& up = upWithShortAlarms(run, receiver, box);
  ASSERT_TRUE(waitUntil([&] { return run.block().read().state == 'A'; }, 20s)) << up.describe();
  EXPECT_EQ(up.output(support::Stream::Err).find("alarm:"), std::string::npos) << "an alarm before the fix was lost";

  ASSERT_TRUE(up.waitForOutput("navsys: alarm: fix lost (status V)", 40s, support::Stream::Err)) << up.describe();
  EXPECT_TRUE(up.waitForOutput("| alarm: fix lost (status V)", 5s)) << up.describe();
  const nlohmann::json lost = statusJson(run);
  ASSERT_EQ(lost["alarms"].size(), 1u) << lost.dump(2);
  EXPECT_EQ(lost["alarms"][0]["kind"], "fix-lost");
  EXPECT_EQ(lost["alarms"][0]["since"].get<std::string>().size(), std::string("2026-12-21T15:40:02Z").size());
  EXPECT_EQ(lost["fix"]["quality"], 0) << lost.dump(2);
  EXPECT_NE(support::readFile(run.runDir() + "/alerts.state").find("\nalarm fix-lost "), std::string::npos);

  ASSERT_TRUE(up.waitForOutput("navsys: cleared: fix lost (status V)", 40s)) << up.describe();
  EXPECT_TRUE(waitUntil([&] { return statusJson(run)["alarms"].empty(); }, 5s));
  EXPECT_EQ(statusJson(run)["fix"]["quality"], 1);
  run.down();
  const std::string errors = up.output(support::Stream::Err);
  EXPECT_EQ(occurrences(errors, "navsys: alarm: "), 1u) << errors;
  EXPECT_EQ(occurrences(up.output(), "navsys: cleared: "), 1u) << up.describe();
}

// A poor fix still has status A: its HDOP warns, with the quality on the
// status line and in navsys status --json.
TEST(ReceiverRun, AnHdopOf25WarnsWithStatusA) {
  support::Sandbox box;
  SystemRun run(box.dir());
  Receiver receiver(box.dir(), {"--hdop", "25"});
  Process& up = upWithShortAlarms(run, receiver, box);
  ASSERT_TRUE(up.waitForOutput("navsys: alarm: low quality (HDOP 25 above 5)", 30s, support::Stream::Err))
      << up.describe();
  EXPECT_TRUE(up.waitForOutput(" E 45.00 deg | 8 sats, HDOP 25 | run on", 5s)) << up.describe();
  EXPECT_EQ(run.block().read().state, 'A');
  const nlohmann::json poor = statusJson(run);
  EXPECT_EQ(poor["fix"], nlohmann::json({{"satellites", 8}, {"hdop", 25.0}, {"quality", 1}})) << poor.dump(2);
  ASSERT_EQ(poor["alarms"].size(), 1u) << poor.dump(2);
  EXPECT_EQ(poor["alarms"][0]["kind"], "low-quality");
  EXPECT_EQ(poor["messages"], nlohmann::json({"alarm: low quality (HDOP 25 above 5)"})) << poor.dump(2);
  EXPECT_EQ(support::readFile(run.runDir() + "/alerts.state").rfind("quality 8 25 1\nalarm low-quality ", 0), 0u);
  run.down();
  EXPECT_NE(access((run.runDir() + "/alerts.state").c_str(), F_OK), 0) << "the alerts outlived the run";
}

}  // namespace
