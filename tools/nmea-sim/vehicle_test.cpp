// The simulated vehicle's motion and steering as free functions and as a
// vehicle driven step by step; the course results it takes as new; its
// state file's text.
#include "follow.h"
#include "motion.h"
#include "state_file.h"
#include "vehicle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const double metres_per_degree = earth_radius * 3.14159265358979323846 / 180;

struct LegCase {
  const char* legend;
  position from;
  double bearing, metres;
  position to;  // where it ends, to 1e-9 degrees
};

TEST(Motion, DestinationDistanceAndBearingAgree) {
  const LegCase cases[] = {
      {"a degree north", {35, 139}, 0, metres_per_degree, {36, 139}},
      {"a degree east on the equator", {0, 10}, 90, metres_per_degree, {0, 11}},
      {"south of the equator, to the south-west", {-33.8688, 151.2093}, 225, 400, {-33.871344, 151.206236}},
      {"east across the antimeridian", {0, 179.9995}, 90, 111.195, {0, -179.9995}},
      {"west across it", {0, -179.9995}, 270, 111.195, {0, 179.9995}},
      {"over the pole keeps going", {89.9995, 0}, 0, 111.195, {89.9995, 180}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legend);
    position p = destination(c.from, c.bearing, c.metres);
    EXPECT_NEAR(p.latitude, c.to.latitude, 1e-6);
    EXPECT_NEAR(p.longitude, c.to.longitude, 1e-6);
    EXPECT_NEAR(distanceBetween(c.from, p), c.metres, 1e-6 * c.metres);
    if (c.from.latitude < 89) {
      EXPECT_NEAR(bearingBetween(c.from, p), c.bearing, 1e-6);
    }
  }
}

TEST(Motion, DistanceOfAFewCentimetres) {
  position a{35, 139};
  EXPECT_EQ(distanceBetween(a, a), 0.0);
  EXPECT_NEAR(distanceBetween(a, destination(a, 300, 0.05)), 0.05, 1e-9);
}

TEST(Motion, HeadingsTurnsAndDecisions) {
  EXPECT_EQ(normalHeading(-90), 270);
  EXPECT_EQ(normalHeading(720 + 45), 45);
  EXPECT_EQ(normalHeading(-1e-15), 0);  // not 360

  const struct {
    double wanted, rate, seconds, done;
  } turns[] = {{90, 30, 1, 30},   {-90, 30, 1, -30}, {10, 30, 1, 10},
               {90, 30, 0.5, 15}, {-4, 30, 0.1, -3}, {0, 30, 1, 0}};
  for (const auto& t : turns) EXPECT_EQ(limitedTurn(t.wanted, t.rate, t.seconds), t.done) << t.wanted;

  const struct {
    char direction;
    double turn_angle, turning, after;
  } decisions[] = {
      {'L', 94.701126, 0, -94.701126},  // left, whatever was under way
      {'R', 85.293138, -40, 85.293138},
      {'S', 0.005050, 25, 0},  // straight on ends a turn under way
      {'-', 180, 25, 25},      // no decision: as before
      {'?', 30, -12.5, -12.5},
  };
  for (const auto& d : decisions) EXPECT_EQ(turnFor(d.direction, d.turn_angle, d.turning), d.after) << d.direction;
}

// Metres north and east of `from` to `to`, on the local plane.
void offset(position from, position to, double* north, double* east) {
  *north = (to.latitude - from.latitude) * metres_per_degree;
  *east = (to.longitude - from.longitude) * metres_per_degree * std::cos(from.latitude * 3.14159265358979323846 / 180);
}

// A quarter turn at 30 degrees a second and 5 m/s is a quarter circle of
// radius 5 / (pi / 6) metres: the vehicle ends that far north and east.
TEST(Vehicle, TurnsAtItsRateOnAnArc) {
  for (double latitude : {35.0, -33.8688}) {
    SCOPED_TRACE(latitude);
    position start{latitude, 139};
    vehicle v(start, 0, 5, 30, 1);
    RoutePoint p = v.advance();
    EXPECT_EQ(p.t, 0);
    EXPECT_EQ(p.latitude, start.latitude);
    v.steer('R', 90);
    const double headings[] = {30, 60, 90, 90};
    for (double h : headings) {
      p = v.advance();
      EXPECT_NEAR(p.heading, h, 1e-9);
    }
    EXPECT_EQ(p.t, 4);
    EXPECT_EQ(v.turning(), 0);
    double north, east;
    offset(start, v.where(), &north, &east);
    const double radius = 5 / (3.14159265358979323846 / 6);
    EXPECT_NEAR(north, radius, 0.01);
    EXPECT_NEAR(east, radius + 5, 0.01);  // and one step straight on

    v.steer('L', 180);
    v.advance();
    v.steer('-', 0);  // keeps turning
    v.advance();
    EXPECT_NEAR(v.heading(), 30, 1e-9);
    v.steer('S', 3);
    v.advance();
    EXPECT_NEAR(v.heading(), 30, 1e-9);
  }
}

// Held exactly along a meridian the longitude would never change (and
// Waycalc would take the vehicle for standing); the weave moves it, within
// its bounds.
TEST(Vehicle, WeavesAboutItsHeading) {
  for (double heading : {0.0, 90.0, 180.0, 270.0}) {
    SCOPED_TRACE(heading);
    vehicle v({-33.8688, 151.2093}, heading, 5, 30, 1, 0.5);
    v.advance();
    position last = v.where();
    double widest = 0;
    int unchanged = 0;
    for (int i = 1; i <= 40; ++i) {
      RoutePoint p = v.advance();
      double off = std::remainder(p.heading - heading, 360.0);
      widest = std::max(widest, std::fabs(off));
      if (i % 5 == 0) {
        unchanged += p.latitude == last.latitude || p.longitude == last.longitude;
        last = v.where();
      }
    }
    EXPECT_EQ(unchanged, 0);
    EXPECT_LE(widest, 0.5);
    EXPECT_GT(widest, 0.45);
    EXPECT_EQ(v.heading(), heading);  // the heading meant stays
  }
}

TEST(Vehicle, StraightOnAtItsSpeed) {
  vehicle v({-33.8688, 151.2093}, 225, 5, 30, 0.5);
  position start = v.where();
  for (int i = 0; i < 20; ++i) v.advance();
  EXPECT_NEAR(distanceBetween(start, v.where()), 5 * 0.5 * 19, 1e-6);
  // It holds its compass heading, which a great circle does not quite.
  EXPECT_NEAR(bearingBetween(start, v.where()), 225, 1e-3);
}

SHM_VIEW view(int mode, double distance, double turn_angle, char direction) {
  SHM_VIEW v;
  v.mode = mode;
  v.distance = distance;
  v.turn_angle = turn_angle;
  v.direction = direction;
  return v;
}

TEST(CourseResults, OnlyNewResultsInCalculateMode) {
  const struct {
    const char* legend;
    SHM_VIEW v;
    bool followed;
  } looks[] = {
      {"held when first seen: of unknown age", view(1, 400, 170, 'L'), false},
      {"the same again", view(1, 400, 170, 'L'), false},
      {"a new distance", view(1, 380, 170, 'L'), true},
      {"a new angle", view(1, 380, 60, 'L'), true},
      {"a new decision alone", view(1, 380, 60, 'R'), true},
      {"in measure mode, not shown", view(0, 300, 10, 'S'), false},
      {"the same, now in calculate mode", view(1, 300, 10, 'S'), false},
      {"no decision is a result too", view(1, 290, 180, '-'), true},
      {"a block cleared anew", view(1, 0, 0, 0), false},
  };
  course_results results;
  for (const auto& l : looks) EXPECT_EQ(results.next(l.v).has_value(), l.followed) << l.legend;
}

TEST(StateFile, Text) {
  VehicleState s;
  s.t = 42;
  s.at = {-33.8688, 151.2093};
  s.heading = 225.04;
  s.speed = 5;
  s.courses = 6;
  EXPECT_EQ(stateText(s),
            "time 42.0\nposition -33.868800 151.209300\nheading 225.0\nspeed 5.00\ntarget none\ncourses 6\n");
  s.target = position{-33.871343, 151.206239};
  s.distance = 123.44;
  s.closest = 98.75;
  s.closest_time = 40;
  EXPECT_EQ(stateText(s),
            "time 42.0\nposition -33.868800 151.209300\nheading 225.0\nspeed 5.00\n"
            "target -33.871343 151.206239\ndistance 123.4\nclosest 98.8\nclosest_time 40.0\ncourses 6\n");
}

}  // namespace
