/*
 * Turns the text of a route state into a RouteState, or into nothing with a reason. The header
 * line fixes how many waypoints must follow, and each later line is checked against its place in
 * that count. Parsing stops at the first fault, so a partly read route is never returned.
 */
#include "route_state.h"

#include "state_lines.h"

#include <sstream>

namespace navmap {

namespace {

std::optional<Waypoint::State> waypointState(const std::string& word) {
  if (word == "reached") return Waypoint::State::Reached;
  if (word == "active") return Waypoint::State::Active;
  if (word == "ahead") return Waypoint::State::Ahead;
  return std::nullopt;
}

bool readWaypoint(const std::string& line, int number, int expected, Waypoint* w, std::string* why) {
  // Six fields are required; a seventh, when there, is the name.
  const std::vector<std::string> f = splitLine(line, 6);
  if (f.size() < 6 || f[0] != "wpt") return refuse(why, number, "not \"wpt INDEX LAT LON RADIUS_M STATE NAME\"");
  const auto index = wholeInteger(f[1]);
  const auto lat = wholeNumber(f[2]), lon = wholeNumber(f[3]), radius = wholeNumber(f[4]);
  const auto state = waypointState(f[5]);
  // The index must match the line's place, so waypoints[i] has index i + 1.
  if (!index || *index != expected)
    return refuse(why, number, "waypoint " + f[1] + " where " + std::to_string(expected) + " was due");
  if (!lat || !lon || *lat < -90 || *lat > 90 || *lon < -180 || *lon > 180)
    return refuse(why, number, "not a position: " + f[2] + " " + f[3]);
  if (!radius || *radius <= 0) return refuse(why, number, "not an arrival radius: " + f[4]);
  if (!state) return refuse(why, number, "not reached, active or ahead: " + f[5]);
  *w = {*index, {*lat, *lon}, *radius, *state, f.size() > 6 ? f[6] : std::string()};
  return true;
}

}  // namespace

std::optional<RouteState> parseRouteState(const std::string& text, std::string* why) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line)) {
    refuse(why, 1, "no route line");
    return std::nullopt;
  }
  const std::vector<std::string> head = splitLine(line, 4);
  RouteState route;
  // A space in the last field means extra words, so a radius of "50 m" is refused. When the
  // header's shape is wrong, count stays empty.
  const auto count = head.size() == 5 && head[0] == "route" && head[4].find(' ') == std::string::npos
                         ? wholeInteger(head[1])
                         : std::nullopt;
  // Active and radius hang on count, so a short header is never indexed past its end.
  const auto active = count ? wholeInteger(head[2]) : std::nullopt;
  const auto radius = count ? wholeNumber(head[4]) : std::nullopt;
  // The empty checks come first, as the comparisons after them dereference the values.
  if (!count || !active || !radius || *count < 1 || *active < 1 || *active > *count || *radius <= 0 ||
      (head[3] != "following" && head[3] != "complete" && head[3] != "ended")) {
    refuse(why, 1, "not \"route N ACTIVE following|complete|ended RADIUS_M\": " + line);
    return std::nullopt;
  }
  route.active = *active;
  route.state = head[3];
  route.radius = *radius;
  int number = 1;
  while (std::getline(in, line)) {
    ++number;
    if (static_cast<int>(route.waypoints.size()) == *count) {
      refuse(why, number, "more waypoints than the " + std::to_string(*count) + " of the route line");
      return std::nullopt;
    }
    Waypoint w;
    if (!readWaypoint(line, number, static_cast<int>(route.waypoints.size()) + 1, &w, why)) return std::nullopt;
    route.waypoints.push_back(w);
  }
  if (static_cast<int>(route.waypoints.size()) != *count) {
    refuse(
        why, number + 1,
        std::to_string(route.waypoints.size()) + " waypoints of the " + std::to_string(*count) + " of the route line");
    return std::nullopt;
  }
  return route;
}

}  // namespace navmap
