#include "route_state.h"

#include <cstdio>
#include <sstream>

namespace route {

namespace {

const char* followingWord(Following f) {
  switch (f) {
    case Following::following:
      return "following";
    case Following::complete:
      return "complete";
    case Following::ended:
      return "ended";
  }
  return "ended";
}

const char* waypointWord(std::size_t index, const Progress& p, Following f) {
  if (index < p.active || (index == p.active && p.complete)) return "reached";
  if (index == p.active && f == Following::following) return "active";
  return "ahead";
}

}  // namespace

std::string routeStateText(const Route& route, const Progress& progress, Following following, double radius_m) {
  char line[160];
  std::snprintf(line, sizeof line, "route %zu %zu %s %g\n", route.size(), progress.active + 1, followingWord(following),
                radius_m);
  std::string text = line;
  for (std::size_t i = 0; i < route.size(); ++i) {
    std::snprintf(line, sizeof line, "wpt %zu %.7f %.7f %g %s ", i + 1, route[i].north, route[i].east, radius_m,
                  waypointWord(i, progress, following));
    text += line + route[i].name + "\n";
  }
  return text;
}

std::optional<RouteState> parseRouteState(const std::string& text, std::string* why) {
  std::istringstream in(text);
  std::string line;
  RouteState s;
  std::size_t count = 0;
  auto refuse = [&](const std::string& what) {
    if (why != nullptr) *why = what;
    return std::nullopt;
  };
  if (!std::getline(in, line)) return refuse("empty");
  {
    std::istringstream head(line);
    std::string word;
    if (!(head >> word >> count >> s.active >> s.state >> s.radius_m) || word != "route")
      return refuse("the first line is not \"route N ACTIVE STATE RADIUS_M\": \"" + line + "\"");
  }
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string word, state;
    std::size_t index = 0;
    double radius = 0;
    Waypoint w;
    if (!(fields >> word >> index >> w.north >> w.east >> radius >> state) || word != "wpt" ||
        index != s.route.size() + 1)
      return refuse("not the waypoint line " + std::to_string(s.route.size() + 1) + ": \"" + line + "\"");
    std::getline(fields, w.name);
    if (!w.name.empty() && w.name[0] == ' ') w.name.erase(0, 1);
    s.route.push_back(w);
    s.waypoint_states.push_back(state);
  }
  if (s.route.size() != count)
    return refuse(std::to_string(s.route.size()) + " waypoint lines for a route of " + std::to_string(count));
  return s;
}

}  // namespace route
