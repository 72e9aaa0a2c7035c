/*
 * Checks the route state text in both directions: the exact lines written, a round trip, and
 * handwritten texts that the reader must take or refuse. One route of three waypoints serves the
 * tests that write. The other tests spell their text out, so they hold the reader to the format
 * itself and not to what the writer happens to produce. Refusals are checked by the start of their
 * message, which includes the line.
 */
#include "route_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Covers a name with a blank, an empty name, negative degrees and a position of zeros.
const route::Route three = {{35.6812, 139.7671, "Tokyo station"}, {-33.8688, -151.2093, ""}, {0, 0, "null island"}};

TEST(RouteState, LinesOfEachState) {
  route::Progress p;
  // Progress counts from 0 and the text from 1, so this is printed as 2.
  p.active = 1;
  EXPECT_EQ(route::routeStateText(three, p, route::Following::following, 12.5),
            "route 3 2 following 12.5\n"
            "wpt 1 35.6812000 139.7671000 12.5 reached Tokyo station\n"
            "wpt 2 -33.8688000 -151.2093000 12.5 active \n"
            "wpt 3 0.0000000 0.0000000 12.5 ahead null island\n");
  // With the same Progress, only the word of waypoint 2 changes from active to ahead; what was
  // reached stays reached.
  EXPECT_EQ(route::routeStateText(three, p, route::Following::ended, 10),
            "route 3 2 ended 10\n"
            "wpt 1 35.6812000 139.7671000 10 reached Tokyo station\n"
            "wpt 2 -33.8688000 -151.2093000 10 ahead \n"
            "wpt 3 0.0000000 0.0000000 10 ahead null island\n");
  // The state judgeFix leaves after the last of three waypoints: active stays on index 2 and
  // complete is set.
  p.active = 2;
  p.complete = true;
  const std::string done = route::routeStateText(three, p, route::Following::complete, 10);
  // Cut at the first line end, so that only the route line is compared.
  EXPECT_EQ(done.substr(0, done.find('\n')), "route 3 3 complete 10");
  EXPECT_NE(done.find("wpt 3 0.0000000 0.0000000 10 reached null island\n"), std::string::npos);
}

TEST(RouteState, ReadsBackWhatIsWritten) {
  route::Progress p;
  p.active = 1;
  std::string why;
  const auto s =
      route::parseRouteState(route::routeStateText(three, p, route::Following::following, 10), "route.state", &why);
  // ASSERT, because `s` is dereferenced from here on; `why` then says what the reader objected to.
  ASSERT_TRUE(s) << why;
  EXPECT_EQ(s->active, 2u);
  EXPECT_EQ(s->state, "following");
  ASSERT_EQ(s->waypoints.size(), three.size());
  std::vector<route::Reach> reaches;
  for (std::size_t i = 0; i < three.size(); ++i) {
    const route::StateWaypoint& w = s->waypoints[i];
    EXPECT_EQ(w.at.name, three[i].name);
    // These positions have at most four decimals and the text keeps seven, so nothing is lost on
    // the way.
    EXPECT_DOUBLE_EQ(w.at.north, three[i].north);
    EXPECT_DOUBLE_EQ(w.at.east, three[i].east);
    EXPECT_EQ(w.radius_m, 10);
    reaches.push_back(w.reach);
  }
  EXPECT_EQ(reaches, (std::vector<route::Reach>{route::Reach::reached, route::Reach::active, route::Reach::ahead}));
  // The route line promises two waypoints and one follows; the line named is the one where the
  // second was due.
  EXPECT_FALSE(route::parseRouteState("route 2 1 following 10\nwpt 1 0 0 10 active a\n", "route.state", &why));
  EXPECT_EQ(why, "route.state:3: the route says 2 waypoints, the file has 1");
}

TEST(RouteState, ReadsTheRouteLineAndEveryWaypointWithItsName) {
  std::string why;
  const auto route = route::parseRouteState(
      "route 3 2 following 10\n"
      "wpt 1 35.6812000 139.7671000 10 reached Tokyo station\n"
      "wpt 2 -33.8568000 151.2153000 25.5 active \n"
      "wpt 3 0.0000100 -0.0000100 10 ahead  two  blanks\n",
      "route.state", &why);
  ASSERT_TRUE(route) << why;
  EXPECT_EQ(route->active, 2u);
  EXPECT_EQ(route->state, "following");
  EXPECT_EQ(route->radius_m, 10);
  ASSERT_EQ(route->waypoints.size(), 3u);
  EXPECT_EQ(route->waypoints[0].at.name, "Tokyo station");
  EXPECT_EQ(route->waypoints[0].reach, route::Reach::reached);
  // Exact equality: the parser must give the same double for "-33.8568000" as the compiler does
  // for the literal.
  EXPECT_EQ(route->waypoints[1].at.north, -33.8568);
  // A waypoint's radius is its own and may differ from the 10 of the route line.
  EXPECT_EQ(route->waypoints[1].radius_m, 25.5);
  EXPECT_EQ(route->waypoints[1].at.name, "");
  EXPECT_EQ(route->waypoints[1].reach, route::Reach::active);
  EXPECT_EQ(route->waypoints[2].at.east, -0.00001);
  // One blank separates the state from the name and any further ones belong to the name, so "ahead
  // two  blanks" gives a name that starts with a blank.
  EXPECT_EQ(route->waypoints[2].at.name, " two  blanks");
  EXPECT_EQ(route->waypoints[2].reach, route::Reach::ahead);
}

TEST(RouteState, WaypointsInOrderWithTheirNames) {
  std::string why;
  const auto route = route::parseRouteState(
      "route 3 2 following 10.0\n"
      "wpt 1 35.6812360 139.7671250 10.0 reached Tokyo  Station \n"
      "wpt 2 -33.4500000 -70.6666667 25.0 active\n"
      "wpt 3 0.0000000 -0.0000001 10.0 ahead \n",
      "route.state", &why);
  ASSERT_TRUE(route) << why;
  ASSERT_EQ(route->waypoints.size(), 3u);
  EXPECT_EQ(route->waypoints[0].at.name, "Tokyo  Station ");  // the rest of the line, as it is
  EXPECT_DOUBLE_EQ(route->waypoints[0].at.north, 35.681236);
  EXPECT_DOUBLE_EQ(route->waypoints[1].at.east, -70.6666667);
  // This line ends right after "active" and the next has a blank after "ahead"; both mean an empty
  // name.
  EXPECT_EQ(route->waypoints[1].at.name, "");
  EXPECT_EQ(route->waypoints[2].at.name, "");
}

TEST(RouteState, RefusesWhatIsNotAWholeRouteAndSaysWhichLine) {
  const std::string head = "route 2 1 following 10\n";
  const std::string one = "wpt 1 35.1 139.1 10 active A\n";
  struct Case {
    std::string text, why;
  } cases[] = {
      {"", "DIR/route.state:1: no \"route N ACTIVE STATE RADIUS_M\" line"},
      {"route 2 1 driving 10\n" + one, "DIR/route.state:1: not \"route N ACTIVE"},
      {"route 2 3 following 10\n" + one, "DIR/route.state:1: not \"route N ACTIVE"},
      {"route 2 1 following 0\n" + one, "DIR/route.state:1: not \"route N ACTIVE"},
      {"route 0 1 following 10\n", "DIR/route.state:1: not \"route N ACTIVE"},
      {"route x 1 following 10\n", "DIR/route.state:1: not \"route N ACTIVE"},
      {"route 2 1 following 10 more\n" + one, "DIR/route.state:1: not \"route N ACTIVE"},
      {head + one, "DIR/route.state:3: the route says 2 waypoints, the file has 1"},
      {head + one + one, "DIR/route.state:3: waypoint 1 where 2 was due"},
      {head + "wpt 2 1 1 10 active A\n", "DIR/route.state:2: waypoint 2 where 1 was due"},
      {head + one + "wpt 2 95 139.1 10 ahead B\n", "DIR/route.state:3: not a position: 95 139.1"},
      {head + one + "wpt 2 nan 139.1 10 ahead B\n", "DIR/route.state:3: not a position: nan 139.1"},
      {head + one + "wpt 2 35.2 139.2 -1 ahead B\n", "DIR/route.state:3: not an arrival radius: -1"},
      {head + one + "wpt 2 35.2 139.2 10 next B\n", "DIR/route.state:3: not reached, active or ahead: next"},
      {head + one + "wpt 2 35.2 139.2\n", "DIR/route.state:3: not \"wpt INDEX"},
      {head + one + "waypoint 2 35.2 139.2 10 ahead B\n", "DIR/route.state:3: not \"wpt INDEX"},
      {head + one + "wpt 2 35.2 139.2 10 ahead B\n" + one, "DIR/route.state:4: more waypoints than the 2"},
      {head + one + "wpt 2 35.2 139.2 10 ah", "DIR/route.state:3: the route state ends inside a line"},
  };
  for (const Case& c : cases) {
    // New for each case, so that a message left from the one before cannot pass for this one's.
    std::string why;
    EXPECT_FALSE(route::parseRouteState(c.text, "DIR/route.state", &why)) << c.text;
    // Compares only as many characters as the expected start has; a shorter message counts as
    // different.
    EXPECT_EQ(why.compare(0, c.why.size(), c.why), 0) << c.text << "\n" << why;
  }
}

}  // namespace
