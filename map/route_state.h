// The route state file navsys keeps in the run directory while a route is
// loaded (route.state): a header line, then one line per waypoint.
//   route N ACTIVE STATE RADIUS_M
//   wpt INDEX LAT LON RADIUS_M STATE NAME
#ifndef NAVMAP_ROUTE_STATE_H
#define NAVMAP_ROUTE_STATE_H

#include "mercator.h"

#include <optional>
#include <string>
#include <vector>

namespace navmap {

struct Waypoint {
  enum class State { Reached, Active, Ahead };
  int index = 0;  // from 1
  LatLon position;
  double radius = 0;  // metres
  State state = State::Ahead;
  std::string name;  // may be empty
};

struct RouteState {
  int active = 0;     // from 1
  std::string state;  // following, complete or ended
  double radius = 0;  // the route's arrival radius, metres
  std::vector<Waypoint> waypoints;
};

// The route of `text`; nothing, with `why` ("line 3: ..."), when it is not
// a whole route state.
std::optional<RouteState> parseRouteState(const std::string& text, std::string* why);

}  // namespace navmap

#endif
