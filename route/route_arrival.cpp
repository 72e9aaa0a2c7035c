/*
 * Judges one position fix against the active waypoint and moves the caller's Progress on when that
 * waypoint is reached.
 */
#include "route_arrival.h"

#include "gps_cal.h"

namespace route {

double distanceTo(const Waypoint& w, double north, double east) { return gpsDistance(north, east, w.north, w.east); }

std::optional<Arrival> judgeFix(const Route& route, Progress& progress, double north, double east, double radius_m) {
  if (progress.complete || progress.active >= route.size()) return std::nullopt;
  const double distance = distanceTo(route[progress.active], north, east);
  // Negated so that a NaN distance is no arrival; a distance equal to the radius is one.
  if (!(distance <= radius_m)) return std::nullopt;
  const Arrival arrival{progress.active, distance};
  if (progress.active + 1 < route.size())
    ++progress.active;
  else
    progress.complete = true;  // the last stays active: the target stays there
  return arrival;
}

}  // namespace route
