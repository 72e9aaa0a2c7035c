// The route state file of a run directory, for those who show or export
// the route: "route N ACTIVE STATE RADIUS_M", then a line
// "wpt INDEX LAT LON RADIUS_M STATE NAME" for each waypoint in order
// (indexes from 1; STATE following, complete or ended; a waypoint's
// reached, active or ahead).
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

struct RouteState {
  Route route;
  std::size_t active = 0;  // from 1
  std::string state;       // following, complete or ended
  double radius_m = 0;
  std::vector<std::string> waypoint_states;  // reached, active or ahead, by waypoint
};

// Nothing, with `why`, for text that is not such a file.
std::optional<RouteState> parseRouteState(const std::string& text, std::string* why);

}  // namespace route

#endif
