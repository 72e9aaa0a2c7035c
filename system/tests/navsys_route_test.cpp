// Routes driven end to end: navsys up --simulate --route with a vehicle
// that follows the course decisions, south of the equator in the field
// layout; its waypoints reached in order, each within its radius, nothing
// skipped, and the route state file, navsys status --json and navsys's
// log telling the same arrivals. Then navsys route hands the running
// system a route whose radius is wider than its legs, and a last one that
// a target entered on the panel ends.
#include "motion.h"
#include "route_state.h"
#include "state_file.h"
#include "system_run.h"

#include "support/other_user.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using support::Process;
using support::waitUntil;
using namespace system_testing;

constexpr double speed = 8;  // m/s

std::optional<route::RouteState> routeState(const SystemRun& run) {
  return route::parseRouteState(support::readFile(run.runDir() + "/route.state"), "route.state", nullptr);
}

bool complete(const SystemRun& run) {
  const auto s = routeState(run);
  return s && s->state == "complete";
}

nlohmann::json statusJson(const SystemRun& run) {
  const support::RunResult status =
      support::run(run.runDir(), BIN_navsys, {"status", "--json", "--run-dir", run.runDir()}, {}, 30s);
  nlohmann::json report;
  try {
    report = nlohmann::json::parse(status.out);
  } catch (const std::exception& error) {
    ADD_FAILURE() << error.what() << "\n" << status.out << status.err;
  }
  return report;
}

// An arrival as navsys's log tells it.
struct Logged {
  std::string time, name;
  int index = 0, of = 0;
  double distance = 0;
};

std::vector<Logged> arrivalsLogged(const SystemRun& run) {
  std::vector<Logged> out;
  std::istringstream log(support::readFile(run.runDir() + "/logs/navsys.log"));
  for (std::string line; std::getline(log, line);) {
    Logged a;
    char time[40] = {};
    int used = 0;
    if (std::sscanf(line.c_str(), "%39s reached waypoint %d of %d %n", time, &a.index, &a.of, &used) != 3) continue;
    a.time = time;
    std::string rest = line.substr(static_cast<std::size_t>(used));
    if (!rest.empty() && rest[0] == '(') {
      a.name = rest.substr(1, rest.find(')') - 1);
      rest = rest.substr(rest.find(')') + 1);
    }
    a.distance = std::strtod(rest.substr(rest.find(", ") + 2).c_str(), nullptr);
    out.push_back(a);
  }
  return out;
}

// The arrivals of the last route of `count` waypoints: one for each, in
// order, each on a fix of its own and within `radius`, the JSON and the log
// agreeing.
void expectEachReachedInOrder(const SystemRun& run, const std::vector<std::string>& names, double radius) {
  const nlohmann::json report = statusJson(run);
  ASSERT_TRUE(report.contains("route")) << report.dump(2);
  const nlohmann::json& r = report["route"];
  EXPECT_EQ(r["waypoints"], names.size());
  EXPECT_EQ(r["active"], names.size()) << "the target stays the last point";
  EXPECT_EQ(r["complete"], true);
  const std::vector<Logged> all = arrivalsLogged(run);
  ASSERT_GE(all.size(), names.size());
  const std::vector<Logged> logged(all.end() - static_cast<long>(names.size()), all.end());
  ASSERT_EQ(r["reached"].size(), names.size()) << r.dump(2);
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE("waypoint " + std::to_string(i + 1));
    const nlohmann::json& one = r["reached"][i];
    EXPECT_EQ(one["index"], i + 1);
    EXPECT_EQ(one["name"], names[i]);
    EXPECT_LE(one["distance_m"].get<double>(), radius);
    EXPECT_EQ(logged[i].index, static_cast<int>(i + 1));
    EXPECT_EQ(logged[i].of, static_cast<int>(names.size()));
    EXPECT_EQ(logged[i].name, names[i]);
    EXPECT_EQ(logged[i].time, one["time"].get<std::string>());
    EXPECT_DOUBLE_EQ(logged[i].distance, one["distance_m"].get<double>());
    if (i > 0) {
      EXPECT_LT(r["reached"][i - 1]["time"].get<std::string>(), one["time"].get<std::string>()) << "the same fix";
    }
  }
  const auto s = routeState(run);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->waypoints.size(), names.size());
  for (const route::StateWaypoint& w : s->waypoints) EXPECT_EQ(w.reach, route::Reach::reached) << w.at.name;
}

std::string text(position p) {
  char t[64];
  std::snprintf(t, sizeof t, "%.7f,%.7f", p.latitude, p.longitude);
  return t;
}

double seconds(const std::string& iso) {
  // Within one day: hours, minutes and seconds of "YYYY-MM-DDTHH:MM:SS.mmmZ".
  return std::stod(iso.substr(11, 2)) * 3600 + std::stod(iso.substr(14, 2)) * 60 + std::stod(iso.substr(17, 6));
}

TEST(RouteDrive, FourWaypointsInOrderThenARadiusWiderThanALegThenATargetOfTheOperators) {
  support::Sandbox box;
  SystemRun run(box.dir());
  // South of the equator, by Sydney: legs of 150 m that bend 30 degrees
  // either way, from 150 m south of the first, heading north.
  const position start{-33.8688, 151.2093};
  const double leg = 150, radius = 30;
  const position a = destination(start, 0, leg), b = destination(a, 30, leg), c = destination(b, 0, leg),
                 d = destination(c, 330, leg);
  const std::string gpx = box.dir() + "/sydney.gpx";
  std::ofstream(gpx) << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\">\n<rte>\n"
                     << "<rtept lat=\"" << a.latitude << "\" lon=\"" << a.longitude << "\"><name>A</name></rtept>\n"
                     << "<rtept lat=\"" << b.latitude << "\" lon=\"" << b.longitude << "\"><name>B</name></rtept>\n"
                     << "<rtept lat=\"" << c.latitude << "\" lon=\"" << c.longitude << "\"><name>C</name></rtept>\n"
                     << "<rtept lat=\"" << d.latitude << "\" lon=\"" << d.longitude << "\"><name>D</name></rtept>\n"
                     << "</rte>\n</gpx>\n";
  Process& up = run.up({"--simulate", "--route", gpx, "--arrival-radius", "30", "--from", text(start), "--heading", "0",
                        "--speed", "8", "--nameserver", box.names().address()});
  EXPECT_NE(up.output().find("navsys: the simulated drive may go south or west: GPS reads the field layout"),
            std::string::npos)
      << up.describe();
  ASSERT_TRUE(waitUntil([&] { return complete(run); }, 300s, 200ms))
      << support::readFile(run.runDir() + "/route.state") << support::readFile(run.runDir() + "/logs/navsys.log")
      << up.describe();
  EXPECT_NE(up.output().find(" | waypoint 2 of 4 (B): "), std::string::npos) << up.describe();
  expectEachReachedInOrder(run, {"A", "B", "C", "D"}, radius);
  const std::vector<Logged> first = arrivalsLogged(run);
  const std::string log = support::readFile(run.runDir() + "/logs/navsys.log");
  const double began = seconds(log.substr(0, log.find(' ')));
  std::printf("the route of %.0f m took %.0f s at %.0f m/s, against %.0f s in a straight line\n", 4 * leg,
              seconds(first.back().time) - began, speed, 4 * leg / speed);
  EXPECT_TRUE(waitUntil([&] { return up.output().find("| route complete") != std::string::npos; }, 10s));

  // Ahead of the vehicle, 60 m apart, within 100 m: each on a fix of its own.
  const auto vehicle = readState(run.runDir() + "/vehicle.state");
  position here;
  ASSERT_EQ(std::sscanf(vehicle.at("position").c_str(), "%lf %lf", &here.latitude, &here.longitude), 2);
  const double heading = stateNumber(vehicle, "heading");
  std::ofstream(box.dir() + "/ahead.txt") << "# ahead\n"
                                          << text(destination(here, heading, 40)) << " one\n"
                                          << text(destination(here, heading, 100)) << "\n\n"
                                          << text(destination(here, heading, 160)) << " three\n"
                                          << text(destination(here, heading, 220)) << " four\n";
  const support::RunResult given = support::run(
      box.dir(), BIN_navsys, {"route", "ahead.txt", "--run-dir", run.runDir(), "--arrival-radius", "100"}, {}, 30s);
  ASSERT_EQ(given.code, 0) << given.out << given.err;
  EXPECT_NE(given.out.find("follows the route of ahead.txt: 4 waypoints, the first (one) the target now"),
            std::string::npos)
      << given.out;
  ASSERT_TRUE(waitUntil([&] { return complete(run); }, 120s, 200ms))
      << support::readFile(run.runDir() + "/route.state") << up.describe();
  expectEachReachedInOrder(run, {"one", "", "three", "four"}, 100);

  // Someone else's route is not taken, from a file they may read.
  support::OtherUser other;
  if (other.available()) {
    support::TempDir theirs;
    ASSERT_EQ(chmod(theirs.path().c_str(), 0755), 0);
    const std::string file = theirs.write("r.txt", text(here) + " theirs\n");
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    const std::string before = support::readFile(run.runDir() + "/route.state");
    const support::RunResult refused =
        other.run(theirs.path(), BIN_navsys, {"route", file, "--run-dir", run.runDir()}, {}, 30s);
    EXPECT_EQ(refused.code, 1) << refused.out << refused.err;
    EXPECT_EQ(refused.err.rfind("navsys: error: ", 0), 0u) << refused.err;
    std::printf("another user's navsys route: %s", refused.err.c_str());
    EXPECT_EQ(support::readFile(run.runDir() + "/route.state"), before);
    EXPECT_NE(access((run.runDir() + "/route.request").c_str(), F_OK), 0);
  } else {
    std::printf("no other user: %s\n", other.reason().c_str());
  }

  // A route, and then a target of the operator's: the route ends there.
  std::ofstream(box.dir() + "/last.txt") << text(destination(here, 0, 500)) << " far\n";
  ASSERT_EQ(support::run(box.dir(), BIN_navsys, {"route", "last.txt", "--run-dir", run.runDir()}, {}, 30s).code, 0);
  double north = here.latitude, east = here.longitude;
  run.block().press(1, 1, &north, &east);
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto s = routeState(run);
        return s && s->state == "ended";
      },
      10s, 100ms));
  EXPECT_TRUE(waitUntil(
      [&] { return up.output().find("| route ended: another target was entered") != std::string::npos; }, 10s));
  EXPECT_NE(support::readFile(run.runDir() + "/logs/navsys.log")
                .find(" route ended at waypoint 1 of 1 (far): another target was entered ("),
            std::string::npos);

  const std::optional<navsys::State> state = run.state_now();
  ASSERT_TRUE(state);
  run.down();
  run.expectNothingLeft(*state);
}

}  // namespace
