#include "gps_cal.h"

#include "support/jis.h"

#include <console.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

const double pi_for_tests = 3.141592653589793;

struct course {
  double d_target = -1;
  double turn_angle = -1;
  char direction = '?';  // stays when no decision is made
  std::string console;
};

course run(double n0, double e0, double n1, double e1, double aim_n, double aim_e) {
  course c;
  testing::internal::CaptureStdout();
  gps_cal(n0, e0, n1, e1, aim_n, aim_e, &c.d_target, &c.turn_angle, &c.direction);
  c.console = testing::internal::GetCapturedStdout();
  return c;
}

bool shows(const course& c, const char* utf8) { return c.console.find(console::jp(utf8)) != std::string::npos; }

// Earlier fix (35.0, 139.0), current fix (35.001, 139.0001).
struct WorkedCase {
  const char* legend;
  double aim_north, aim_east;
  double d_target, turn_angle;
  char direction;
  const char* distance_line;
  const char* angle_line;
  const char* decision_line;
  const char* whole_angle_line;  // null: must not be printed
};

const WorkedCase worked_cases[] = {
    {"target to the left", 35.001, 138.99, 921.999, 94.701126, 'L', "target_distance   ：  921.999 m\n",
     "turn_angle         : 94.701126°\n", "方向判定　:  L 左旋回\n", "turn_angle = 94°\n"},
    {"target to the right", 35.001, 139.01, 903.742, 85.293138, 'R', "target_distance   ：  903.742 m\n",
     "turn_angle         : 85.293138°\n", "方向判定　:  R 右旋回\n", "turn_angle = 85°\n"},
    {"target almost ahead", 35.01, 139.001, 1001.840, 0.005050, 'S', "target_distance   ： 1001.840 m\n",
     "turn_angle         :  0.005050°\n", "方向判定　:  S 前進\n", nullptr},
};

TEST(GpsCal, WorkedCases) {
  for (const auto& w : worked_cases) {
    SCOPED_TRACE(w.legend);
    course c = run(35.0, 139.0, 35.001, 139.0001, w.aim_north, w.aim_east);
    EXPECT_NEAR(c.d_target, w.d_target, 0.0005);
    EXPECT_NEAR(c.turn_angle, w.turn_angle, 0.0000005);
    EXPECT_EQ(c.direction, w.direction);
    EXPECT_TRUE(shows(c, "progress_distance ：  111.316 m\n")) << c.console;
    EXPECT_TRUE(shows(c, w.distance_line)) << c.console;
    EXPECT_TRUE(shows(c, w.angle_line)) << c.console;
    EXPECT_TRUE(shows(c, w.decision_line)) << c.console;
    if (w.whole_angle_line)
      EXPECT_TRUE(shows(c, w.whole_angle_line)) << c.console;
    else
      EXPECT_FALSE(shows(c, "turn_angle = ")) << c.console;
  }
}

// The distance others judge by is the course's own, both ways and quietly.
TEST(GpsDistance, IsTheCoursesDistanceToTheTarget) {
  for (const auto& w : worked_cases) {
    SCOPED_TRACE(w.legend);
    testing::internal::CaptureStdout();
    const double there = gpsDistance(35.001, 139.0001, w.aim_north, w.aim_east);
    const double back = gpsDistance(w.aim_north, w.aim_east, 35.001, 139.0001);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NEAR(there, w.d_target, 0.0005);
    EXPECT_DOUBLE_EQ(there, back);
  }
}

TEST(GpsCal, ConsoleBlockBytes) {
  course c = run(35.0, 139.0, 35.001, 139.0001, 35.001, 138.99);
  EXPECT_EQ(c.console,
            "\n***** gps calculation *****\n"
            "x0" JIS "\x21\x27" ASCII "-3947452.684625 y0" JIS "\x21\x27" ASCII
            "3431468.266902\n"
            "x1" JIS "\x21\x27" ASCII "-3947410.648637 y1" JIS "\x21\x27" ASCII
            "3431419.629922\n"
            "x2" JIS "\x21\x27" ASCII "-3946805.702646 y2" JIS "\x21\x27" ASCII
            "3432115.419264\n"
            "progress_distance " JIS "\x21\x27" ASCII
            "  111.316 m\n"
            "target_distance   " JIS "\x21\x27" ASCII
            "  921.999 m\n"
            "turn_angle         : 94.701126" JIS "\x21\x6b" ASCII "\n"
            // 方向判定, ideographic space; then 左旋回
            JIS "\x4a\x7d\x38\x7e\x48\x3d\x44\x6a\x21\x21" ASCII ":  L " JIS "\x3a\x38\x40\x7b\x32\x73" ASCII
            "\n"
            "turn_angle = 94" JIS "\x21\x6b" ASCII "\n");
}

// The block must end with the turn-angle line showing not-a-number.
void expectNoDecisionAfterNan(const course& c) {
  EXPECT_TRUE(std::isnan(c.turn_angle));
  EXPECT_EQ(c.direction, '?');
  std::string tail = console::jp("°\n");
  ASSERT_GE(c.console.size(), tail.size());
  EXPECT_EQ(c.console.substr(c.console.size() - tail.size()), tail) << c.console;
  size_t at = c.console.rfind("turn_angle         :");
  ASSERT_NE(at, std::string::npos) << c.console;
  EXPECT_NE(c.console.find("nan", at), std::string::npos) << c.console;
  EXPECT_FALSE(shows(c, "方向判定")) << c.console;
}

TEST(GpsCal, NoMovementGivesNoDecision) {
  course c = run(35.001, 139.0001, 35.001, 139.0001, 35.001, 138.99);
  EXPECT_NEAR(c.d_target, 921.999, 0.0005);
  EXPECT_TRUE(shows(c, "progress_distance ：    0.000 m\n")) << c.console;
  expectNoDecisionAfterNan(c);
}

TEST(GpsCal, StandingOnTargetGivesNoDecision) {
  course c = run(35.0, 139.0, 35.001, 139.0001, 35.001, 139.0001);
  EXPECT_EQ(c.d_target, 0.0);
  EXPECT_TRUE(shows(c, "target_distance   ：    0.000 m\n")) << c.console;
  expectNoDecisionAfterNan(c);
}

// Fixes a few centimetres apart on one line with the target: rounding puts
// the quotient one step (2.2e-16) beyond +1 or -1, where acos alone gives
// not-a-number.
TEST(GpsCal, QuotientJustPastOneIsClamped) {
  course ahead = run(35, 139, 35.0000006, 139.0000006, 35.0000012, 139.0000012);
  EXPECT_EQ(ahead.turn_angle, 0.0);
  EXPECT_EQ(ahead.direction, 'S');
  EXPECT_TRUE(shows(ahead, "turn_angle         :  0.000000°\n")) << ahead.console;
  EXPECT_TRUE(shows(ahead, "方向判定　:  S 前進\n")) << ahead.console;

  // Straight behind with a small positive side: a full turn, to the left.
  course behind = run(35, 139, 35.0000005, 139.0000005, 34.9999995, 138.9999995);
  EXPECT_EQ(behind.turn_angle, 180.0);
  EXPECT_EQ(behind.direction, 'L');
  EXPECT_TRUE(shows(behind, "turn_angle = 180°\n")) << behind.console;

  // Back to the earlier fix: side exactly 0, so no side to turn to.
  course back = run(35, 139, 35.0000006, 139.0000006, 35, 139);
  EXPECT_EQ(back.turn_angle, 180.0);
  EXPECT_EQ(back.direction, '?');
  EXPECT_TRUE(shows(back, "turn_angle         :180.000000°\n")) << back.console;
  EXPECT_FALSE(shows(back, "方向判定")) << back.console;
}

// The worked cases, and the same cases south of the equator and west: the
// mirror image in the equator's plane (latitudes negated) swaps left and
// right, the half turn round the X axis (every sign negated) keeps them.
// Distances and angles are the same in all three.
struct HemisphereCase {
  const char* legend;
  double sign_north, sign_east;
  char left_case, right_case;  // the decisions for the worked L and R targets
};

TEST(GpsCal, DecisionInBothHemispheres) {
  const HemisphereCase cases[] = {
      {"north east, as worked", 1, 1, 'L', 'R'},
      {"south east: mirrored, so sides swap", -1, 1, 'R', 'L'},
      {"south west: turned half round, so sides stay", -1, -1, 'L', 'R'},
      {"north west: mirrored, so sides swap", 1, -1, 'R', 'L'},
  };
  for (const auto& h : cases) {
    for (const auto& w : worked_cases) {
      SCOPED_TRACE(std::string(h.legend) + ", " + w.legend);
      course c = run(h.sign_north * 35.0, h.sign_east * 139.0, h.sign_north * 35.001, h.sign_east * 139.0001,
                     h.sign_north * w.aim_north, h.sign_east * w.aim_east);
      EXPECT_NEAR(c.d_target, w.d_target, 0.0005);
      EXPECT_NEAR(c.turn_angle, w.turn_angle, 0.0000005);
      char expected = w.direction == 'L' ? h.left_case : w.direction == 'R' ? h.right_case : 'S';
      EXPECT_EQ(c.direction, expected);
    }
  }
}

// A position `metres` along a compass bearing, on the flat plane at the
// start: near enough for the side of a target a few hundred metres away.
struct position {
  double north, east;
};

position moved(position from, double bearing, double metres) {
  const double earth = 6371000, deg = pi_for_tests / 180;
  double n = metres * std::cos(bearing * deg), e = metres * std::sin(bearing * deg);
  return {from.north + n / earth / deg, from.east + e / (earth * std::cos(from.north * deg)) / deg};
}

// Over the globe, in every direction of travel: a target ahead to the right
// gives R, ahead to the left L, almost dead ahead S, whatever the hemisphere.
TEST(GpsCal, SideOfTheTargetOverTheGlobe) {
  const double latitudes[] = {-85, -60, -35.7, -10, -1, -0.01, 0.5, 10, 35.7, 60, 85};
  const double longitudes[] = {-179, -139.7, -45, 0, 45, 139.7, 179};
  const struct {
    double bearing;  // of the target, from the direction of travel, clockwise
    char direction;
  } targets[] = {{-150, 'L'}, {-90, 'L'}, {-30, 'L'}, {-5, 'S'}, {5, 'S'}, {30, 'R'}, {90, 'R'}, {150, 'R'}};
  int wrong = 0;
  for (double north : latitudes)
    for (double east : longitudes)
      for (double heading = 0; heading < 360; heading += 45)
        for (const auto& t : targets) {
          position p0{north, east};
          position p1 = moved(p0, heading, 25);
          position aim = moved(p1, heading + t.bearing, 300);
          course c = run(p0.north, p0.east, p1.north, p1.east, aim.north, aim.east);
          if (c.direction != t.direction && ++wrong <= 10)
            ADD_FAILURE() << "at " << north << ", " << east << " heading " << heading << ", target at " << t.bearing
                          << ": " << c.direction << " instead of " << t.direction;
        }
  EXPECT_EQ(wrong, 0);
}

// Near the equator the Z axis lies almost level: from there to some 5
// degrees north the side once came from the chords' dip below the horizon
// rather than from where the target lies.
struct BandCase {
  const char* legend;
  double n0, e0, n1, e1, aim_north, aim_east;
  char direction;
};

TEST(GpsCal, SideInTheBandByTheEquator) {
  const BandCase cases[] = {
      {"0.05 N heading 69, target 5 km 25 degrees to the right", 0.049935542, 139.699832082, 0.05, 139.7, 0.046863314,
       139.744856498, 'R'},
      {"0.05 N heading 69, target 5 km 25 degrees to the left", 0.049935542, 139.699832082, 0.05, 139.7, 0.082345949,
       139.731235936, 'L'},
      {"on the equator heading north, target 50 m east", -0.000179864, 139.7, 0, 139.7, 0, 139.700449660, 'R'},
      {"on the equator heading north, target 50 m west", -0.000179864, 139.7, 0, 139.7, 0, 139.699550340, 'L'},
  };
  for (const auto& b : cases) {
    SCOPED_TRACE(b.legend);
    course c = run(b.n0, b.e0, b.n1, b.e1, b.aim_north, b.aim_east);
    EXPECT_EQ(c.direction, b.direction) << c.console;
  }
}

// The reference for the grid below, by another way than gps_cal's: on a
// sphere, the great-circle bearing from the current fix to the target less
// the course there (the bearing back to the earlier fix, turned half round),
// in (-180, 180], positive with the target on the right.
double bearing(position from, position to) {
  const double deg = pi_for_tests / 180;
  double p1 = from.north * deg, p2 = to.north * deg, dl = (to.east - from.east) * deg;
  return std::atan2(std::sin(dl) * std::cos(p2),
                    std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl)) /
         deg;
}

double wrapped(double degrees) {
  double d = std::fmod(degrees, 360);
  if (d > 180) return d - 360;
  if (d <= -180) return d + 360;
  return d;
}

double targetBearing(position p0, position p1, position aim) {
  return wrapped(bearing(p1, aim) - (bearing(p1, p0) + 180));
}

// The great-circle way `metres` along `bearing` on the sphere, across +-180
// too.
position along(position from, double bearing, double metres) {
  const double earth = 6371008.8, deg = pi_for_tests / 180;
  double p1 = from.north * deg, t = bearing * deg, d = metres / earth;
  double p2 = std::asin(std::sin(p1) * std::cos(d) + std::cos(p1) * std::sin(d) * std::cos(t));
  double dl = std::atan2(std::sin(t) * std::sin(d) * std::cos(p1), std::cos(d) - std::sin(p1) * std::sin(p2));
  return {p2 / deg, wrapped(from.east + dl / deg)};
}

// gps_cal's console to /dev/null while a grid runs.
class QuietStdout {
 public:
  QuietStdout() : saved_(dup(1)) {
    std::fflush(stdout);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

// In the band and beyond it, in all four quarters, on both sides of 0 and
// of +-180 degrees east, every 15 degrees of heading, targets all round
// from 5 m to 50 km after 25 m of travel: gps_cal decides as the bearings
// do. Targets within half a degree of dead ahead or behind, or of the
// threshold, are left out: there the sphere and the ellipsoid's chords may
// fairly differ.
TEST(GpsCal, SideAgreesWithGreatCircleBearingsByTheEquatorAndAcross180) {
  const double latitudes[] = {-5, -0.5, -0.05, -0.005, 0, 0.005, 0.05, 0.5, 5, 35, 60};
  const double longitudes[] = {-179.9999, -139.7, -0.0001, 0.0001, 139.7, 179.9999};
  const double distances[] = {5, 50, 500, 5000, 50000};
  int compared = 0, wrong = 0;
  std::vector<std::string> first_wrong;  // told once the console is back
  {
    QuietStdout quiet;
    for (double north : latitudes)
      for (double east : longitudes)
        for (double heading = 0; heading < 360; heading += 15)
          for (double turn = -175; turn <= 180; turn += 5)
            for (double metres : distances) {
              position p1{north, east};
              position p0 = along(p1, heading + 180, 25);
              position aim = along(p1, heading + turn, metres);
              double reference = targetBearing(p0, p1, aim);
              double off = std::fabs(reference);
              if (off < 0.5 || off > 179.5 || std::fabs(off - 20) < 0.5) continue;
              char expected = off < 20 ? 'S' : reference > 0 ? 'R' : 'L';
              double d_target, turn_angle;
              char direction = '?';
              gps_cal(p0.north, p0.east, p1.north, p1.east, aim.north, aim.east, &d_target, &turn_angle, &direction);
              ++compared;
              if (direction != expected && ++wrong <= 10) {
                std::ostringstream what;
                what.precision(10);
                what << "from " << p0.north << ", " << p0.east << " to " << p1.north << ", " << p1.east << ", target "
                     << metres << " m at " << reference << " degrees: " << direction << " instead of " << expected;
                first_wrong.push_back(what.str());
              }
            }
  }
  for (const auto& w : first_wrong) ADD_FAILURE() << w;
  EXPECT_EQ(wrong, 0) << "of " << compared << " decisions";
}

struct DecisionCase {
  const char* legend;
  double side, turn_angle;
  char direction;  // '?': none
  std::string console;
};

TEST(GpsDirection, Threshold) {
  const DecisionCase cases[] = {
      {"exactly 20, target left", 1e-9, 20.0, 'L', console::jp("方向判定　:  L 左旋回\nturn_angle = 20°\n")},
      {"exactly 20, target right", -1e-9, 20.0, 'R', console::jp("方向判定　:  R 右旋回\nturn_angle = 20°\n")},
      {"exactly 20, side 0", 0.0, 20.0, 'S', console::jp("方向判定　:  S 前進\n")},
      {"just below 20 with a side", 5.0, std::nextafter(20.0, 0.0), 'S', console::jp("方向判定　:  S 前進\n")},
      {"just above 20, side 0", 0.0, std::nextafter(20.0, 21.0), '?', ""},
      {"whole degrees truncated", -3.0, 20.999, 'R', console::jp("方向判定　:  R 右旋回\nturn_angle = 20°\n")},
      {"not a number", 1.0, std::nan(""), '?', ""},
  };
  for (const auto& d : cases) {
    SCOPED_TRACE(d.legend);
    char direction = '?';
    testing::internal::CaptureStdout();
    gpsDirection(d.side, d.turn_angle, &direction);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), d.console);
    EXPECT_EQ(direction, d.direction);
  }
}

}  // namespace
