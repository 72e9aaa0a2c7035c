/*
 * Writes the progress along a route as lines of text and reads such text back into a RouteState.
 * The writer derives each waypoint's word from Progress and Following; the reader takes the words
 * as they stand. It stops at the first fault and names its line, so a caller gets a whole state or
 * nothing. Indexes count from 0 in Progress and from 1 in the text and in RouteState::active.
 */
#include "route_state.h"

#include "state_words.h"

#include <cstdio>
#include <sstream>

namespace route {

namespace {

using state_words::splitLine;
using state_words::wholeInteger;
using state_words::wholeNumber;

const char* followingWord(Following f) {
  switch (f) {
    case Following::following:
      return "following";
    case Following::complete:
      return "complete";
    case Following::ended:
      return "ended";
  }
  // Reached only by a value that is none of the enumerators.
  return "ended";
}

const char* waypointWord(std::size_t index, const Progress& p, Following f) {
  // After the last arrival `active` stays on the last waypoint, so `complete` has to tell that it
  // was reached.
  if (index < p.active || (index == p.active && p.complete)) return "reached";
  // Once the following has ended, the waypoint steered to counts as ahead: of three with active =
  // 1, the words are reached, ahead, ahead.
  if (index == p.active && f == Following::following) return "active";
  return "ahead";
}

std::optional<Reach> reachOf(const std::string& word) {
  if (word == "reached") return Reach::reached;
  if (word == "active") return Reach::active;
  if (word == "ahead") return Reach::ahead;
  return std::nullopt;
}

}  // namespace

std::string routeStateText(const Route& route, const Progress& progress, Following following, double radius_m) {
  char line[160];
  // %g keeps six significant digits: 12.5 stays as it is, 1234.567 becomes 1234.57.
  std::snprintf(line, sizeof line, "route %zu %zu %s %g\n", route.size(), progress.active + 1, followingWord(following),
                radius_m);
  std::string text = line;
  for (std::size_t i = 0; i < route.size(); ++i) {
    std::snprintf(line, sizeof line, "wpt %zu %.7f %.7f %g %s ", i + 1, route[i].north, route[i].east, radius_m,
                  waypointWord(i, progress, following));
    // The name is appended outside the buffer, so its length is not bound by it; an empty one
    // leaves a blank at the line's end.
    text += line + route[i].name + "\n";
  }
  return text;
}

std::optional<RouteState> parseRouteState(const std::string& text, const std::string& path, std::string* why) {
  // The line that refuse() names; it is captured by reference, so the loop below moves it on.
  std::size_t number = 1;
  auto refuse = [&](const std::string& what) {
    if (why != nullptr) *why = path + ":" + std::to_string(number) + ": " + what;
    return std::nullopt;
  };
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Has to come first: text.back() and lines[0] need at least one character.
  if (text.empty()) return refuse("no \"route N ACTIVE STATE RADIUS_M\" line");
  // The writer replaces the file whole: a line without its end is a broken file.
  if (text.back() != '\n') {
    number = lines.size();
    return refuse("the route state ends inside a line");
  }
  // The fifth piece is the rest of the line. A blank in it means words after the radius, as in "10
  // more", and the line is refused.
  const std::vector<std::string> head = splitLine(lines[0], 4);
  const auto count = head.size() == 5 && head[0] == "route" && head[4].find(' ') == std::string::npos
                         ? wholeInteger(head[1])
                         : std::nullopt;
  // `count` is empty unless there are five pieces, so testing it first guards the use of head[2],
  // head[4] and, below, head[3].
  const auto active = count ? wholeInteger(head[2]) : std::nullopt;
  const auto radius = count ? wholeNumber(head[4]) : std::nullopt;
  if (!count || !active || !radius || *count < 1 || *active < 1 || *active > *count || *radius <= 0 ||
      (head[3] != "following" && head[3] != "complete" && head[3] != "ended"))
    return refuse("not \"route N ACTIVE following|complete|ended RADIUS_M\": " + lines[0]);
  RouteState s;
  const auto n = static_cast<std::size_t>(*count);
  s.active = static_cast<std::size_t>(*active);
  s.state = head[3];
  s.radius_m = *radius;
  for (number = 2; number <= lines.size(); ++number) {
    // Tested before the line is split, so a surplus line is called that whatever it holds.
    if (s.waypoints.size() == n)
      return refuse("more waypoints than the " + std::to_string(*count) + " of the route line");
    const std::vector<std::string> f = splitLine(lines[number - 1], 6);
    if (f.size() < 6 || f[0] != "wpt") return refuse("not \"wpt INDEX LAT LON RADIUS_M STATE NAME\"");
    const auto index = wholeInteger(f[1]);
    const auto lat = wholeNumber(f[2]), lon = wholeNumber(f[3]), wpt_radius = wholeNumber(f[4]);
    const auto reach = reachOf(f[5]);
    // Indexes must run 1, 2, 3 without a gap or a repeat: a second "wpt 1" is refused where 2 was
    // due.
    if (!index || *index != static_cast<int>(s.waypoints.size()) + 1)
      return refuse("waypoint " + f[1] + " where " + std::to_string(s.waypoints.size() + 1) + " was due");
    if (!lat || !lon || *lat < -90 || *lat > 90 || *lon < -180 || *lon > 180)
      return refuse("not a position: " + f[2] + " " + f[3]);
    if (!wpt_radius || *wpt_radius <= 0) return refuse("not an arrival radius: " + f[4]);
    if (!reach) return refuse("not reached, active or ahead: " + f[5]);
    s.waypoints.push_back({{*lat, *lon, f.size() > 6 ? f[6] : std::string()}, *wpt_radius, *reach});
  }
  if (s.waypoints.size() != n)
    return refuse("the route says " + std::to_string(*count) + " waypoints, the file has " +
                  std::to_string(s.waypoints.size()));
  return s;
}

}  // namespace route
