/*
 * Drives a four-point route through tables of fixes and checks, fix by fix, which waypoint
 * judgeFix reports. One Progress lives through a whole drive, so the order of its fixes matters: a
 * result depends on what the earlier ones reached. A second test holds distanceTo against
 * gpsDistance and against a fixed number of metres.
 */
#include "route_arrival.h"

#include "gps_cal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;
// About 111195 m: one degree of arc on a sphere of 6371008.8 m radius.
constexpr double metres_per_degree = 6371008.8 * pi / 180;

// A position `north_m` and `east_m` metres from `from`, near enough for tests.
route::Waypoint offset(const route::Waypoint& from, double north_m, double east_m) {
  // A degree east shortens with the cosine of the latitude, so the same metres make more degrees
  // away from the equator.
  return {from.north + north_m / metres_per_degree,
          from.east + east_m / (metres_per_degree * std::cos(from.north * pi / 180)), ""};
}

struct Fix {
  double north_m, east_m;  // from the first waypoint
};

struct Drive {
  const char* legend;
  double radius_m;
  std::vector<Fix> fixes;
  std::vector<int> reached;  // by each fix: the index reached, -1 none
  bool complete;
};

// Waypoints 100 m apart going north from a point south of the equator.
const route::Waypoint first{-0.0004, 33.0, ""};
// The first leg crosses the equator: 0.0004 degrees is about 44 m, so the later waypoints lie
// north of it.
const route::Route line = {first, offset(first, 100, 0), offset(first, 200, 0), offset(first, 300, 0)};

// In the third drive the fixes at 100 and 200 m give -1 because waypoint 0 is still active; once
// {0, 0} reaches it, 200 m is still too early and 100 m counts.
const Drive drives[] = {
    {"each within its radius, once, then complete",
     10,
     {{-20, 0}, {-5, 3}, {0, 0}, {50, 0}, {95, 1}, {100, 0}, {195, -8}, {300, 0}, {300, 0}},
     {-1, 0, -1, -1, 1, -1, 2, 3, -1},
     true},
    {"passing abeam outside the radius is not arrival",
     10,
     {{-10, 10.5}, {0, 10.5}, {10, 10.5}, {0, -10.5}, {0, 9.9}},
     {-1, -1, -1, -1, 0},
     false},
    {"the next waypoint, not one behind or ahead of it",
     10,
     {{100, 0}, {200, 0}, {0, 0}, {200, 0}, {100, 0}, {200, 0}},
     {-1, -1, 0, -1, 1, 2},
     false},
    {"a radius wider than a leg reaches each on a fix of its own",
     250,
     {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
     {0, 1, 2, -1, -1},
     false},
    {"a radius wider than the route: one a fix, none skipped",
     1000,
     {{150, 0}, {150, 0}, {150, 0}, {150, 0}, {150, 0}},
     {0, 1, 2, 3, -1},
     true},
};

TEST(RouteArrival, Drives) {
  for (const Drive& d : drives) {
    SCOPED_TRACE(d.legend);
    route::Progress progress;
    ASSERT_EQ(d.fixes.size(), d.reached.size());
    for (std::size_t i = 0; i < d.fixes.size(); ++i) {
      const route::Waypoint at = offset(first, d.fixes[i].north_m, d.fixes[i].east_m);
      // Taken before the call, because judgeFix moves progress.active on when it reports an
      // arrival.
      const std::size_t active = progress.active;
      const auto arrival = route::judgeFix(line, progress, at.north, at.east, d.radius_m);
      EXPECT_EQ(arrival ? static_cast<int>(arrival->index) : -1, d.reached[i]) << "fix " << i;
      if (arrival) {
        EXPECT_EQ(arrival->index, active);
        EXPECT_NEAR(arrival->distance_m, route::distanceTo(line[arrival->index], at.north, at.east), 1e-9);
        EXPECT_LE(arrival->distance_m, d.radius_m);
      }
    }
    EXPECT_EQ(progress.complete, d.complete);
    if (progress.complete) {
      EXPECT_EQ(progress.active, line.size() - 1) << "the target stays the last point";
    }
  }
}

// The distance is the course's: what Waycalc shows as the distance to the
// target when the vehicle is at the fix.
TEST(RouteArrival, DistanceIsTheCourses) {
  const route::Waypoint w{35.001, 138.99, "w"};
  EXPECT_DOUBLE_EQ(route::distanceTo(w, 35.001, 139.0001), gpsDistance(35.001, 139.0001, 35.001, 138.99));
  EXPECT_NEAR(route::distanceTo(w, 35.001, 139.0001), 921.999, 0.0005);
}

}  // namespace
