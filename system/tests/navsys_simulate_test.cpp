// The guidance proved in a closed loop: navsys up --simulate brings the
// system up on nmea-sim driving a vehicle that follows the decisions, and
// from 400 m away, heading away from the target, the vehicle comes within
// 30 m of it within four minutes: north of the equator with the fixed
// layout (and then once more with the next target straight behind it),
// south of it with --nmea-fields, where left and right were once swapped,
// and just north of it, where they were too.
#include "block.h"
#include "motion.h"
#include "state_file.h"
#include "system_run.h"

#include "support/process.h"
#include "support/sandbox.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using support::Process;
using support::waitUntil;
using namespace system_testing;

constexpr double reach = 30;            // metres
constexpr auto within = 240s;           // of driving
constexpr double start_distance = 400;  // metres

std::map<std::string, std::string> vehicleState(const SystemRun& run) {
  return readState(run.runDir() + "/vehicle.state");
}

std::string text(position p) {
  char t[64];
  std::snprintf(t, sizeof t, "%.6f,%.6f", p.latitude, p.longitude);
  return t;
}

// Waits until the vehicle has come within reach of `target` and says how
// long it drove for that, from `since` (seconds of its clock).
void expectReached(const SystemRun& run, Process& up, position target, double since) {
  char shown[64];
  std::snprintf(shown, sizeof shown, "%.6f %.6f", target.latitude, target.longitude);
  const bool reached = waitUntil(
      [&] {
        auto s = vehicleState(run);
        return s["target"] == shown && stateNumber(s, "closest") >= 0 && stateNumber(s, "closest") <= reach;
      },
      within + 30s, 200ms);
  const auto s = vehicleState(run);
  ASSERT_TRUE(reached) << "closest approach " << s.at("closest") << " m\n"
                       << support::readFile(run.runDir() + "/logs/nmea-sim.log") << up.describe();
  EXPECT_LE(stateNumber(s, "closest_time") - since, std::chrono::duration<double>(within).count());
  std::printf("within %.1f m of %s after %.0f s of driving\n", stateNumber(s, "closest"), shown,
              stateNumber(s, "closest_time") - since);
}

// The first decision the vehicle followed, from its log.
char firstDecision(const SystemRun& run) {
  const std::string log = support::readFile(run.runDir() + "/logs/nmea-sim.log");
  const auto at = log.find(" deg, ");
  return at == std::string::npos ? '?' : log[at + 6];
}

// The end of a drive read in the field layout: no warning of another
// layout on the way, and nothing left after navsys down.
void takeDownReadInTheFieldLayout(SystemRun& run, Process& up) {
  EXPECT_EQ(up.output().find("sentences in another layout"), std::string::npos) << up.describe();
  const std::optional<navsys::State> state = run.state_now();
  ASSERT_TRUE(state);
  run.down();
  run.expectNothingLeft(*state);
}

TEST(SimulatedDrive, ReachesTheTargetHeadingAwayAndThenOneStraightBehind) {
  support::Sandbox box;
  SystemRun run(box.dir());
  const position target{35.6812, 139.7671};
  const position start = destination(target, 180, start_distance);
  // Heading south-east: the target lies 135 degrees to the left, behind.
  // At 7 m/s, so that both drives together stay well within four minutes.
  Process& up = run.up({"--simulate", "--target", text(target), "--from", text(start), "--heading", "135", "--speed",
                        "7", "--nameserver", box.names().address()});
  expectReached(run, up, target, 0);
  EXPECT_EQ(firstDecision(run), 'L');
  EXPECT_NE(up.output().find(" m from the target"), std::string::npos) << "the status line shows no vehicle";

  // The next target 400 m straight behind the vehicle, entered as on the panel.
  const auto now = vehicleState(run);
  position here;
  ASSERT_EQ(std::sscanf(now.at("position").c_str(), "%lf %lf", &here.latitude, &here.longitude), 2);
  const position behind = destination(here, stateNumber(now, "heading") + 180, start_distance);
  double north = behind.latitude, east = behind.longitude;
  run.block().press(1, 1, &north, &east);
  expectReached(run, up, behind, stateNumber(now, "time"));

  const std::optional<navsys::State> state = run.state_now();
  ASSERT_TRUE(state);
  EXPECT_EQ(count(*state, navsys::Role::Simulator), 1u);
  run.down();
  EXPECT_NE(up.output().find("navsys: the simulated vehicle came within "), std::string::npos) << up.describe();
  run.expectNothingLeft(*state);
}

TEST(SimulatedDrive, ReachesATargetSouthWestInTheSouthernHemisphereWithNmeaFields) {
  support::Sandbox box;
  SystemRun run(box.dir());
  const position start{-33.8688, 151.2093};
  const position target = destination(start, 225, start_distance);
  // Heading east-north-east: the target lies some 145 degrees to the right.
  Process& up = run.up({"--simulate", "--nmea-fields", "--target", text(target), "--from", text(start), "--heading",
                        "80", "--nameserver", box.names().address()});
  expectReached(run, up, target, 0);
  // South of the equator too: a target on the right is a turn to the right.
  EXPECT_EQ(firstDecision(run), 'R');
  takeDownReadInTheFieldLayout(run, up);
}

// 55 m north of the equator, from the default start 400 m south of it,
// across the equator, heading south, away. The fixed layout read the
// start as north, so every decision south of the equator was to the wrong
// side, and the vehicle looped; north of it the side came once from the
// chords' dip below the horizon. Now the drive reads the field layout of
// itself and says so first.
TEST(SimulatedDrive, ReachesATargetJustNorthOfTheEquatorInTheFieldLayout) {
  support::Sandbox box;
  SystemRun run(box.dir());
  const position target{0.0005, 139.7};
  Process& up =
      run.up({"--simulate", "--target", text(target), "--heading", "180", "--nameserver", box.names().address()});
  const std::string said = up.output();
  const auto chosen = said.find("navsys: the simulated drive may go south or west: GPS reads the field layout");
  EXPECT_NE(chosen, std::string::npos) << up.describe();
  EXPECT_LT(chosen, said.find("navsys: run directory ")) << "said first";
  expectReached(run, up, target, 0);
  takeDownReadInTheFieldLayout(run, up);
}

// The last "logged N" of the status lines navsys up has printed; -1 before one.
long loggedOnLine(const std::string& output) {
  const auto at = output.rfind(", logged ");
  return at == std::string::npos ? -1 : std::strtol(output.c_str() + at + 9, nullptr, 10);
}

struct Fix {
  double time, north, east;  // seconds of the day, degrees
};

// The valid RMC sentences in GPS's console, read by the fixed columns.
std::vector<Fix> fixesRead(const std::string& log) {
  std::vector<Fix> fixes;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 7, "$GPRMC,") != 0 || line.size() < 44 || line[17] != 'A') continue;
    const double hms = std::stod(line.substr(7, 9)), lat = std::stod(line.substr(19, 10)),
                 lon = std::stod(line.substr(32, 11));
    fixes.push_back(
        {std::floor(hms / 10000) * 3600 + std::floor(std::fmod(hms, 10000) / 100) * 60 + std::fmod(hms, 100),
         std::floor(lat / 100) + std::fmod(lat, 100) / 60, std::floor(lon / 100) + std::fmod(lon, 100) / 60});
  }
  return fixes;
}

// With --every-fix, every fix the simulated receiver sends from the moment
// GPS opens it is in the track log, in order: the sentences GPS read are a
// second apart each, none missing, and each one's position is the next
// line of the log (the vehicle moves in every one).
TEST(SimulatedDrive, EveryFixOfTheReceiverIsInTheTrackLog) {
  support::Sandbox box;
  SystemRun run(box.dir());
  Process& up = run.up(
      {"--every-fix", "--simulate", "--target", text({35.6812, 139.7671}), "--nameserver", box.names().address()});
  ASSERT_TRUE(waitUntil([&] { return loggedOnLine(up.output()) >= 6; }, 60s, 200ms)) << up.describe();
  run.down();

  const std::vector<Fix> read = fixesRead(support::readFile(run.runDir() + "/logs/GPS.log"));
  ASSERT_GE(read.size(), 6u);
  for (std::size_t i = 1; i < read.size(); ++i)
    EXPECT_NEAR(read[i].time - read[i - 1].time, 1.0, 1e-6) << "a fix missing before sentence " << i;
  std::vector<std::pair<double, double>> logged;
  std::istringstream log(support::readFile(run.runDir() + "/datalog.txt"));
  for (std::string line; std::getline(log, line);) {
    double north = 0, east = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf\t%lf", &north, &east), 2) << line;
    logged.emplace_back(north, east);
  }
  // The last fix may still have been on its way when the system went down.
  ASSERT_GE(logged.size() + 1, read.size());
  ASSERT_LE(logged.size(), read.size());
  for (std::size_t i = 0; i < logged.size(); ++i) {
    EXPECT_NEAR(logged[i].first, read[i].north, 1e-6) << "line " << i + 1;
    EXPECT_NEAR(logged[i].second, read[i].east, 1e-6) << "line " << i + 1;
  }
}

}  // namespace
