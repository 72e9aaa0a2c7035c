#include "route_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const route::Route three = {{35.6812, 139.7671, "Tokyo station"}, {-33.8688, -151.2093, ""}, {0, 0, "null island"}};

TEST(RouteState, LinesOfEachState) {
  route::Progress p;
  p.active = 1;
  EXPECT_EQ(route::routeStateText(three, p, route::Following::following, 12.5),
            "route 3 2 following 12.5\n"
            "wpt 1 35.6812000 139.7671000 12.5 reached Tokyo station\n"
            "wpt 2 -33.8688000 -151.2093000 12.5 active \n"
            "wpt 3 0.0000000 0.0000000 12.5 ahead null island\n");
  EXPECT_EQ(route::routeStateText(three, p, route::Following::ended, 10),
            "route 3 2 ended 10\n"
            "wpt 1 35.6812000 139.7671000 10 reached Tokyo station\n"
            "wpt 2 -33.8688000 -151.2093000 10 ahead \n"
            "wpt 3 0.0000000 0.0000000 10 ahead null island\n");
  p.active = 2;
  p.complete = true;
  const std::string done = route::routeStateText(three, p, route::Following::complete, 10);
  EXPECT_EQ(done.substr(0, done.find('\n')), "route 3 3 complete 10");
  EXPECT_NE(done.find("wpt 3 0.0000000 0.0000000 10 reached null island\n"), std::string::npos);
}

TEST(RouteState, ReadsBackWhatIsWritten) {
  route::Progress p;
  p.active = 1;
  std::string why;
  const auto s = route::parseRouteState(route::routeStateText(three, p, route::Following::following, 10), &why);
  ASSERT_TRUE(s) << why;
  EXPECT_EQ(s->active, 2u);
  EXPECT_EQ(s->state, "following");
  EXPECT_EQ(s->radius_m, 10);
  ASSERT_EQ(s->route.size(), 3u);
  EXPECT_EQ(s->route[0].name, "Tokyo station");
  EXPECT_EQ(s->route[1].name, "");
  EXPECT_DOUBLE_EQ(s->route[1].east, -151.2093);
  EXPECT_EQ(s->waypoint_states, (std::vector<std::string>{"reached", "active", "ahead"}));
  EXPECT_FALSE(route::parseRouteState("route 2 1 following 10\nwpt 1 0 0 10 active a\n", &why));
  EXPECT_EQ(why, "1 waypoint lines for a route of 2");
}

}  // namespace
