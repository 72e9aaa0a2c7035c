// Waycalc cycles driven in-process: fixes and targets delivered to its
// in-ports, course records taken from "out", console bytes captured.
// A cycle with a new fix sleeps five seconds; each test runs on its own.
#include "Waycalc.h"

#include "component_test.h"
#include "cycle_testing.h"
#include "support/jis.h"

#include <gtest/gtest.h>
#include <rtc/testing.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

// Full-width colon, degree sign, and the word for "direction decision".
#define COLON JIS "!'" ASCII
#define DEGREE JIS "!k" ASCII
#define HOUKOU_HANTEI JIS "J}8~H=Dj"

namespace {

enum { fix_port = 0, target_port = 1, course_port = 2 };

struct position {
  double north, east;
};

gpsdata fix(position p) {
  gpsdata record{};
  record.data.state = 'A';
  record.data.north = p.north;
  record.data.east = p.east;
  record.data.angle = 12.5;
  return record;
}

targetdata aim(position p) {
  targetdata record{};
  record.data.north = p.north;
  record.data.east = p.east;
  return record;
}

// One Waycalc with its course records kept.
struct Rig : component_testing::Rig<Waycalc> {
  using Base = component_testing::Rig<Waycalc>;
  RTC::testing::Recorder<caldata> sent{component, course_port};

  void deliver(position p) { Base::deliver(fix_port, fix(p)); }
  void target(position p) { Base::deliver(target_port, aim(p)); }
};

// Each test in a working directory of its own.
class WaycalcTest : public component_testing::ComponentTest {};

const char stopping[] = "\n********** You are stopping! **********\n";

// The fixes of the worked cases: a step of about 111 m north-north-east.
const position earlier{35.0, 139.0};
const position current{35.001, 139.0001};

// The course block gps_cal prints for earlier -> current, then the lines
// Waycalc prints around its one write.
struct CourseCase {
  const char* legend;
  position target;
  const char* target_line;    // "x2...y2..." of the target
  const char* distance_text;  // %9.3lf
  const char* angle_text;     // %10.6lf
  const char* decision;       // gps_cal's decision line(s)
  char direction;
  double d_target, turn_angle;

  std::string console() const {
    return std::string(
               "\n***** gps calculation *****\n"
               "x0" COLON "-3947452.684625 y0" COLON
               "3431468.266902\n"
               "x1" COLON "-3947410.648637 y1" COLON "3431419.629922\n") +
           target_line +
           "progress_distance " COLON
           "  111.316 m\n"
           "target_distance   " COLON +
           distance_text +
           " m\n"
           "turn_angle         :" +
           angle_text + DEGREE "\n" + decision +
           "\n********** Data Sending **********\n"
           "target_distance " COLON +
           distance_text +
           " m\n"
           "turn_angle      :" +
           angle_text + DEGREE "\n" HOUKOU_HANTEI ASCII "        :  " + direction +
           " \n"
           "********** Data Sending END **********\n";
  }
};

const CourseCase left{"left",
                      {35.001, 138.99},
                      "x2" COLON "-3946805.702646 y2" COLON "3432115.419264\n",
                      "  921.999",
                      " 94.701126",
                      HOUKOU_HANTEI "!!" ASCII ":  L " JIS ":8@{2s" ASCII
                                    "\n"  // ... L 左旋回
                                    "turn_angle = 94" DEGREE "\n",
                      'L',
                      921.999,
                      94.701126};
const CourseCase right{"right",
                       {35.001, 139.01},
                       "x2" COLON "-3948003.496456 y2" COLON "3430737.515106\n",
                       "  903.742",
                       " 85.293138",
                       HOUKOU_HANTEI "!!" ASCII ":  R " JIS "1&@{2s" ASCII
                                     "\n"  // ... R 右旋回
                                     "turn_angle = 85" DEGREE "\n",
                       'R',
                       903.742,
                       85.293138};
const CourseCase straight{"straight",
                          {35.01, 139.001},
                          "x2" COLON "-3947032.263420 y2" COLON "3430981.857047\n",
                          " 1001.840",
                          "  0.005050",
                          HOUKOU_HANTEI "!!" ASCII ":  S " JIS "A0?J" ASCII "\n",  // ... S 前進
                          'S',
                          1001.840,
                          0.005050};

void expectSent(const caldata& record, const CourseCase& c) {
  EXPECT_NEAR(record.data.d_target, c.d_target, 0.0005) << c.legend;
  EXPECT_NEAR(record.data.turn_angle, c.turn_angle, 0.0000005) << c.legend;
  EXPECT_EQ(record.data.direction, c.direction) << c.legend;
  EXPECT_EQ(record.tm.sec, 0u);
  EXPECT_EQ(record.tm.nsec, 0u);
}

// Two ports called "in": the fix port first, then the target port.
TEST_F(WaycalcTest, Ports) {
  Rig rig;
  component_testing::expectPorts(rig.component, {"in:in:gpsdata", "in:in:targetdata", "out:out:caldata"});
}

TEST_F(WaycalcTest, WithoutANewFixACycleIsSilent) {
  Rig rig;
  rig.target(left.target);
  EXPECT_EQ(rig.cycle(), "");
  EXPECT_EQ(rig.cycle(), "");
  EXPECT_EQ(rig.sent.size(), 0u);
}

// One cycle each: the first fix waits on the port, `during` arrive in the
// pause, in this order.
struct CycleCase {
  const char* name;
  position first;
  std::vector<position> during;
  const CourseCase* course;  // null: the vehicle counts as stopping
};

// Rows show by name in failure messages.
void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.name; }

class WaycalcCycle : public component_testing::ComponentTest, public testing::WithParamInterface<CycleCase> {};

TEST_P(WaycalcCycle, ConsoleAndCourseRecord) {
  const CycleCase& c = GetParam();
  Rig rig;
  rig.target(c.course ? c.course->target : left.target);
  rig.deliver(c.first);
  std::string out = rig.cycle([&] {
    for (position p : c.during) rig.deliver(p);
  });

  if (c.course == nullptr) {
    EXPECT_EQ(out, stopping);
    EXPECT_EQ(rig.sent.size(), 0u);
  } else {
    EXPECT_EQ(out, c.course->console());
    ASSERT_EQ(rig.sent.size(), 1u);
    expectSent(rig.sent.records()[0], *c.course);
  }

  // Both fixes have been read: the next cycle has nothing new.
  EXPECT_EQ(rig.cycle(), "");
  EXPECT_EQ(rig.sent.size(), c.course ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaycalcCycle,
    testing::Values(CycleCase{"NoSecondFixWithinThePause", earlier, {}, nullptr},
                    CycleCase{"DueNorthLongitudeUnchanged", earlier, {{35.001, 139.0}}, nullptr},
                    CycleCase{"DueEastLatitudeUnchanged", earlier, {{35.0, 139.0001}}, nullptr},
                    CycleCase{"TargetToTheLeft", earlier, {current}, &left},
                    CycleCase{"TargetToTheRight", earlier, {current}, &right},
                    CycleCase{"TargetAhead", earlier, {current}, &straight},
                    CycleCase{"OnlyTheNewestFixOfThePauseCounts", earlier, {{36.0, 140.0}, current}, &left}),
    [](const testing::TestParamInfo<CycleCase>& row) { return row.param.name; });

TEST_F(WaycalcTest, TargetArrivingDuringThePauseCountsFromTheNextCycle) {
  Rig rig;
  rig.target(left.target);
  rig.deliver(earlier);
  EXPECT_EQ(rig.cycle([&] {
    rig.deliver(current);
    rig.target(right.target);
  }),
            left.console());

  rig.deliver(earlier);
  EXPECT_EQ(rig.cycle([&] { rig.deliver(current); }), right.console());

  auto sent = rig.sent.records();
  ASSERT_EQ(sent.size(), 2u);
  expectSent(sent[0], left);
  expectSent(sent[1], right);
}

// Standing on the target: no turn angle, hence no decision. The record still
// goes out, with the no-decision mark, not the direction of the cycle before.
TEST_F(WaycalcTest, WithoutADecisionTheNoDecisionMarkIsSent) {
  Rig rig;
  rig.target(left.target);
  rig.deliver(earlier);
  rig.cycle([&] {
    rig.deliver(current);
    rig.target(current);
  });

  rig.deliver(earlier);
  std::string out = rig.cycle([&] { rig.deliver(current); });

  auto sent = rig.sent.records();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].data.direction, 'L');
  const cal& course = sent[1].data;
  EXPECT_EQ(course.direction, waycalc_no_decision);
  EXPECT_EQ(course.d_target, 0.0);
  EXPECT_TRUE(std::isnan(course.turn_angle));

  // gps_cal prints no decision line; Waycalc shows the mark it sends.
  char angle[32];
  std::snprintf(angle, sizeof angle, "%10.6lf", course.turn_angle);
  EXPECT_EQ(out.find(HOUKOU_HANTEI "!!"), std::string::npos) << out;
  std::string tail = std::string(
                         "\n********** Data Sending **********\n"
                         "target_distance " COLON
                         "    0.000 m\n"
                         "turn_angle      :") +
                     angle +
                     DEGREE "\n" HOUKOU_HANTEI ASCII
                            "        :  - \n"
                            "********** Data Sending END **********\n";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

}  // namespace
