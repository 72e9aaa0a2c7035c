// Route files: GPX 1.1 (rte/rtept, else wpt), KML (a LineString, else the
// Points of the Placemarks) and text (one position a line, then an
// optional name; blank lines and lines starting with # skipped).
#ifndef ROUTE_ROUTE_FILE_H
#define ROUTE_ROUTE_FILE_H

#include "waypoint.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace route {

// what() is the whole message: "FILE:LINE: what was wrong".
struct RouteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads `path` by what it holds (XML or text). Throws RouteError for a file
// that cannot be read, is malformed, or holds no waypoint.
Route readRouteFile(const std::string& path);

// The text form, `source` naming it in messages.
Route parseRouteText(const std::string& text, const std::string& source);

// One position as the operator writes a target; nothing, with `why`, when
// the text is none.
std::optional<std::pair<double, double>> parseRoutePosition(const std::string& text, std::string* why);

// A waypoint as a line of the text form ("-33.8688000,151.2093000 Quay").
std::string routeTextLine(const Waypoint& w);

}  // namespace route

#endif
