// The run directory's route and alerts state files, as the map reads them.
#include "alerts_state.h"
#include "route_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using navmap::Waypoint;

TEST(RouteState, ReadsTheRouteLineAndEveryWaypointWithItsName) {
  std::string why;
  const auto route = navmap::parseRouteState(
      "route 3 2 following 10\n"
      "wpt 1 35.6812000 139.7671000 10 reached Tokyo station\n"
      "wpt 2 -33.8568000 151.2153000 25.5 active \n"
      "wpt 3 0.0000100 -0.0000100 10 ahead  two  blanks\n",
      &why);
  ASSERT_TRUE(route) << why;
  EXPECT_EQ(route->active, 2);
  EXPECT_EQ(route->state, "following");
  EXPECT_EQ(route->radius, 10);
  ASSERT_EQ(route->waypoints.size(), 3u);
  EXPECT_EQ(route->waypoints[0].name, "Tokyo station");
  EXPECT_EQ(route->waypoints[0].state, Waypoint::State::Reached);
  EXPECT_EQ(route->waypoints[1].position.lat, -33.8568);
  EXPECT_EQ(route->waypoints[1].radius, 25.5);
  EXPECT_EQ(route->waypoints[1].name, "");
  EXPECT_EQ(route->waypoints[1].state, Waypoint::State::Active);
  EXPECT_EQ(route->waypoints[2].position.lon, -0.00001);
  EXPECT_EQ(route->waypoints[2].name, " two  blanks");
  EXPECT_EQ(route->waypoints[2].state, Waypoint::State::Ahead);
}

TEST(RouteState, RefusesWhatIsNotAWholeRouteAndSaysWhichLine) {
  const std::string head = "route 2 1 following 10\n";
  const std::string one = "wpt 1 35.1 139.1 10 active A\n";
  struct Case {
    std::string text, why;
  } cases[] = {
      {"", "line 1: no route line"},
      {"route 2 1 driving 10\n" + one, "line 1: not \"route N ACTIVE"},
      {"route 2 3 following 10\n" + one, "line 1: not \"route N ACTIVE"},
      {"route 2 1 following 0\n" + one, "line 1: not \"route N ACTIVE"},
      {"route 0 1 following 10\n", "line 1: not \"route N ACTIVE"},
      {head + one, "line 3: 1 waypoints of the 2"},
      {head + one + one, "line 3: waypoint 1 where 2 was due"},
      {head + one + "wpt 2 95 139.1 10 ahead B\n", "line 3: not a position: 95 139.1"},
      {head + one + "wpt 2 35.2 139.2 -1 ahead B\n", "line 3: not an arrival radius: -1"},
      {head + one + "wpt 2 35.2 139.2 10 next B\n", "line 3: not reached, active or ahead: next"},
      {head + one + "wpt 2 35.2 139.2\n", "line 3: not \"wpt INDEX"},
      {head + one + "wpt 2 35.2 139.2 10 ahead B\n" + one, "line 4: more waypoints than the 2"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(navmap::parseRouteState(c.text, &why)) << c.text;
    EXPECT_EQ(why.compare(0, c.why.size(), c.why), 0) << c.text << "\n" << why;
  }
}

TEST(AlertsState, ReadsQualityWithUnknownsAndEachAlarm) {
  std::string why;
  const auto alerts = navmap::parseAlertsState(
      "quality 7 - 1\n"
      "alarm fix-lost 2026-12-21T15:40:02Z no fix for 12 s\n"
      "alarm receiver-silent 2026-12-21T15:40:05Z receiver silent\n",
      &why);
  ASSERT_TRUE(alerts) << why;
  EXPECT_TRUE(alerts->quality_known);
  EXPECT_EQ(alerts->satellites, 7);
  EXPECT_FALSE(alerts->hdop);
  EXPECT_EQ(alerts->quality, 1);
  ASSERT_EQ(alerts->alarms.size(), 2u);
  EXPECT_EQ(alerts->alarms[0].kind, "fix-lost");
  EXPECT_EQ(alerts->alarms[0].since, "2026-12-21T15:40:02Z");
  EXPECT_EQ(alerts->alarms[0].text, "no fix for 12 s");
  EXPECT_EQ(alerts->alarms[1].text, "receiver silent");
  EXPECT_EQ(navmap::qualityText(*alerts), "7 satellites, quality 1");

  const auto empty = navmap::parseAlertsState("", &why);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->quality_known);
  EXPECT_TRUE(empty->alarms.empty());
  EXPECT_EQ(navmap::qualityText(*navmap::parseAlertsState("quality 12 0.9 2\n", &why)),
            "12 satellites, HDOP 0.9, quality 2");
}

TEST(AlertsState, RefusesLinesOfNeitherKind) {
  for (const char* text : {"quality 7 1\n", "quality 7 x 1\n", "quality 7 1.2 1 more\n", "alarm fix-lost\n",
                           "quality 7 1.2 1\nwarning something\n"}) {
    std::string why;
    EXPECT_FALSE(navmap::parseAlertsState(text, &why)) << text;
    EXPECT_EQ(why.compare(0, 5, "line "), 0) << why;
  }
}

}  // namespace
