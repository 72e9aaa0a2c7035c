// The route state file of a run directory, for those who show or export
// the route: "route N ACTIVE STATE RADIUS_M", then a line
// "wpt INDEX LAT LON RADIUS_M STATE NAME" for each waypoint in order
// (indexes from 1; STATE following, complete or ended; a waypoint's
// reached, active or ahead; NAME the rest of the line, may be empty).
#ifndef ROUTE_ROUTE_STATE_H
#define ROUTE_ROUTE_STATE_H

#include "route_arrival.h"
#include "waypoint.h"

#include <optional>
#include <string>
#include <vector>

namespace route {

enum class Following { following, complete, ended };

std::string routeStateText(const Route& route, const Progress& progress, Following following, double radius_m);

enum class Reach { reached, active, ahead };

struct StateWaypoint {
  Waypoint at;  // position and name
  double radius_m = 0;
  Reach reach = Reach::ahead;
};

struct RouteState {
  std::size_t active = 0;  // from 1
  std::string state;       // following, complete or ended
  double radius_m = 0;
  std::vector<StateWaypoint> waypoints;  // in order, the first index 1
};

// The route state of `text`, read from `path`; nothing, with `why`
// ("PATH:LINE: what is wrong"), for text that is not a whole such file.
std::optional<RouteState> parseRouteState(const std::string& text, const std::string& path, std::string* why);

}  // namespace route

#endif
