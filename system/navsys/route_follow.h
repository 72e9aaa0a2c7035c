// A route followed by navsys up: each waypoint made the target in turn, as
// the panel's INPUT would (calculate mode, through the block), the next
// once a fix in the block comes within the arrival radius of the active one.
// A target entered meanwhile ends the route.
#ifndef NAVSYS_ROUTE_FOLLOW_H
#define NAVSYS_ROUTE_FOLLOW_H

#include "block.h"
#include "route_arrival.h"
#include "route_state.h"
#include "waypoint.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace navsys {

struct Run;

// The files of the route in a run directory: the state the map and the
// export read, the arrivals for navsys status, and a route handed over by
// navsys route (taken by navsys up, which removes it, or refuses it in
// route.refused).
std::string routeStatePath(const std::string& dir);
std::string routeReachedPath(const std::string& dir);
std::string routeRequestPath(const std::string& dir);
std::string routeRefusedPath(const std::string& dir);
// The request's text: the radius and then the waypoints in the text form.
std::string routeRequestText(const route::Route& r, double radius_m);

class RouteFollower {
 public:
  // Removes what an earlier run left of a route in the run directory.
  RouteFollower(Run& run, Block& block);

  // Follows `r` from its first waypoint, which becomes the target now;
  // `source` names it in the log.
  void begin(const route::Route& r, double radius_m, const std::string& source);
  // The block as it is now: a new fix judged against the active waypoint,
  // a target not the route's ending it.
  void look(const BlockView& view);
  // A route that navsys route handed over, when there is one.
  void takeRequest();
  // Whether fixes are being judged: look at the block often.
  bool following() const { return following_ == route::Following::following && !route_.empty(); }
  // "waypoint 2 of 5 (NAME): 123 m", "route complete", "route ended: ...";
  // empty without a route.
  std::string note(const BlockView& view) const;

 private:
  void enter(const route::Waypoint& w);
  void save();
  // Said, and in navsys's log with `time` (now when empty).
  void tell(const std::string& line, const std::string& time = {});
  std::string waypointText(std::size_t index) const;

  Run& run_;
  Block& block_;
  route::Route route_;
  route::Progress progress_;
  route::Following following_ = route::Following::ended;
  double radius_m_ = 10;
  std::string reached_;  // the lines of route.reached
  std::optional<std::pair<double, double>> last_fix_;
};

// What navsys status tells of the route, from the run directory's files.
struct ReachedReport {
  std::size_t index = 0;  // from 1
  std::string name, time;
  double distance_m = 0;
};
struct RouteReport {
  std::size_t waypoints = 0, active = 0;  // active from 1
  bool complete = false;
  std::vector<ReachedReport> reached;
};
std::optional<RouteReport> readRouteReport(const std::string& dir);

}  // namespace navsys

#endif
