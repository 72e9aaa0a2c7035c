// A route: waypoints in the order the vehicle is to reach them.
#ifndef ROUTE_WAYPOINT_H
#define ROUTE_WAYPOINT_H

#include <string>
#include <vector>

namespace route {

struct Waypoint {
  double north = 0, east = 0;  // decimal degrees, south and west negative
  std::string name;            // may be empty
};

using Route = std::vector<Waypoint>;

}  // namespace route

#endif
