// bench_drive: the guidance in a closed loop. Eight simulated drives at once
// (navsys up --simulate, each in a temporary run directory with the name
// server on its own socket there): from 400 m away, heading away from the
// target, for four minutes of driving each; two of them across the equator
// and one across 180 degrees east. Prints for each the time it took to come within
// 30 m and the closest approach, and how busy the machine was.
#include "machine.h"
#include "motion.h"
#include "state_file.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr double reach = 30, start_distance = 400, drive_seconds = 240;

struct Start {
  const char* legend;
  position target;
  double bearing;  // of the start, seen from the target
  double heading;  // of the vehicle at the start
};

// Heading straight away, or away and across, in both hemispheres, by the
// equator and across 180 degrees east.
const Start starts[] = {
    {"south, heading away (south)", {35.6812, 139.7671}, 180, 181},
    {"east, heading away and to the north", {35.6812, 139.7671}, 90, 45},
    {"north-west, heading north-east", {35.6812, 139.7671}, 315, 20},
    {"south-east, heading south-west", {35.6812, 139.7671}, 135, 225},
    {"north-east, southern hemisphere, --nmea-fields", {-33.8713, 151.2062}, 45, 80},
    // Near the equator and across 180 degrees east the field layout comes of itself.
    {"just north of the equator, from south of it, heading away (south)", {0.0005, 139.7}, 180, 181},
    {"just south of the equator, from north of it, heading away (north)", {-0.0005, 139.7}, 0, 1},
    {"east across 180 degrees, heading away and to the north", {10.0, 179.999}, 90, 45},
};

struct Drive {
  const Start* start;
  support::TempDir dir;
  std::unique_ptr<support::Process> navsys;
  std::optional<double> reached;  // seconds of driving until within reach
  double closest = -1, closest_time = -1, driven = 0;
  bool done = false;
};

std::string degrees(position p) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f,%.6f", p.latitude, p.longitude);
  return text;
}

void launch(Drive& d) {
  const Start& s = *d.start;
  const position from = destination(s.target, s.bearing, start_distance);
  char heading[32];
  std::snprintf(heading, sizeof heading, "%g", s.heading);
  std::vector<std::string> args = {"up",       "--run-dir",       d.dir.file("run"), "--no-picture", "--simulate",
                                   "--target", degrees(s.target), "--from",          degrees(from),  "--heading",
                                   heading};
  if (s.target.latitude < 0) args.push_back("--nmea-fields");
  d.navsys = std::make_unique<support::Process>(d.dir.path(), BIN_navsys, args,
                                                support::Env{{"QT_QPA_PLATFORM", "offscreen"}});
}

// One look at a drive's state; true once it has driven long enough.
bool look(Drive& d) {
  const auto state = readState(d.dir.file("run") + "/vehicle.state");
  auto number = [&](const char* name) { return stateNumber(state, name); };
  d.driven = std::max(d.driven, number("time"));
  const double distance = number("distance");
  if (distance >= 0 && distance <= reach && !d.reached) d.reached = number("time");
  d.closest = number("closest");
  d.closest_time = number("closest_time");
  return d.driven >= drive_seconds;
}

}  // namespace

int main() {
  const std::string load_before = bench::loadAverage();
  const bench::MachineTicks before = bench::machineTicks();
  std::vector<std::unique_ptr<Drive>> drives;
  for (const Start& s : starts) {
    drives.push_back(std::make_unique<Drive>());
    drives.back()->start = &s;
    launch(*drives.back());
  }
  const bool all = support::waitUntil(
      [&] {
        bool done = true;
        for (auto& d : drives) {
          if (!d->done && (look(*d) || !d->navsys->running())) {
            d->done = true;
            d->navsys->signal(SIGTERM);
          }
          done = done && d->done;
        }
        return done;
      },
      std::chrono::seconds(static_cast<int>(drive_seconds) + 120), 200ms);
  for (auto& d : drives)
    if (!d->navsys->waitForExit(90s)) std::fprintf(stderr, "bench_drive: navsys up did not end within 90 s\n");
  const std::string load_after = bench::loadAverage();

  std::printf("| start | within %.0f m after | closest approach | at |\n|---|---|---|---|\n", reach);
  int failed = all ? 0 : 1;
  for (auto& d : drives) {
    if (d->closest < 0) {
      std::printf("| %s | no drive: %s | | |\n", d->start->legend, d->navsys->describe().c_str());
      failed = 1;
      continue;
    }
    char reached[32] = "not within the drive";
    if (d->reached) std::snprintf(reached, sizeof reached, "%.0f s", *d->reached);
    std::printf("| %s | %s | %.1f m | %.0f s |\n", d->start->legend, reached, d->closest, d->closest_time);
  }
  std::printf("\n%s; load average %s before, %s after\n", bench::describeMachine(before, bench::machineTicks()).c_str(),
              load_before.c_str(), load_after.c_str());
  return failed;
}
