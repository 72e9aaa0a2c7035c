// The text form of a route, and the position of one waypoint in it.
#include "route_file.h"

#include "geo_position.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace route {

namespace {

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

// A waypoint's position, in any form --target takes.
std::optional<std::pair<double, double>> parseRoutePosition(const std::string& text, std::string* why) {
  const std::optional<geo::Position> p = geo::parsePosition(text, why);
  if (!p) return std::nullopt;
  return std::make_pair(p->lat, p->lon);
}

// A line is a position and then its name: the position is the longest run
// of words from the start that reads as one, so that forms with blanks in
// them read as well.
Route parseRouteText(const std::string& text, const std::string& source) {
  Route route;
  std::size_t number_of_line = 0, at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    const std::string line = trimmed(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 1;
    ++number_of_line;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::size_t> word_ends;
    for (std::size_t i = 0; i < line.size(); ++i)
      if (!std::isspace(static_cast<unsigned char>(line[i])) &&
          (i + 1 == line.size() || std::isspace(static_cast<unsigned char>(line[i + 1]))))
        word_ends.push_back(i + 1);
    std::optional<std::pair<double, double>> position;
    std::string why;
    std::size_t taken = 0;
    for (auto it = word_ends.rbegin(); it != word_ends.rend() && !position; ++it) {
      std::string* told = std::next(it) == word_ends.rend() ? &why : nullptr;  // of the first word
      position = parseRoutePosition(line.substr(0, *it), told);
      taken = *it;
    }
    if (!position) throw RouteError(source + ":" + std::to_string(number_of_line) + ": " + why);
    route.push_back({position->first, position->second, trimmed(line.substr(taken))});
  }
  if (route.empty()) throw RouteError(source + ": no waypoint in it (one position a line, then an optional name)");
  return route;
}

std::string routeTextLine(const Waypoint& w) {
  char position[64];
  std::snprintf(position, sizeof position, "%.7f,%.7f", w.north, w.east);
  return w.name.empty() ? std::string(position) : std::string(position) + " " + w.name;
}

}  // namespace route
