// Arrival at the waypoints of a route, judged fix by fix.
#ifndef ROUTE_ROUTE_ARRIVAL_H
#define ROUTE_ROUTE_ARRIVAL_H

#include "waypoint.h"

#include <cstddef>
#include <optional>

namespace route {

// Where a vehicle is on its route: the waypoint it steers to (from 0), and
// whether it has reached the last.
struct Progress {
  std::size_t active = 0;
  bool complete = false;
};

struct Arrival {
  std::size_t index = 0;  // the waypoint reached, from 0
  double distance_m = 0;  // from the fix to it
};

// Metres from a fix to a waypoint, as the course measures the distance to
// its target.
double distanceTo(const Waypoint& w, double north, double east);

// One fix: the active waypoint is reached when the fix lies within `radius_m`
// of it, and the next becomes active. A fix reaches one waypoint at most, so
// a radius wider than a leg still reaches each waypoint on a fix of its own.
std::optional<Arrival> judgeFix(const Route& route, Progress& progress, double north, double east, double radius_m);

}  // namespace route

#endif
