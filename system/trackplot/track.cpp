#include "track.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace trackplot {

namespace {

constexpr double pi = 3.14159265358979323846;
// Mean earth radius; the course arithmetic's own figure does not matter
// for a picture.
constexpr double earth_radius = 6371000.0;
constexpr double metres_per_degree = earth_radius * pi / 180.0;

// One "north<TAB>east" line, nothing else on it but blanks; the reason
// when it is not one, "" when it is.
const char* parseLine(const std::string& line, Position* p) {
  const char* s = line.c_str();
  char* end = nullptr;
  errno = 0;
  p->north = std::strtod(s, &end);
  if (end == s || errno != 0) return "not a position";
  const char* rest = end;
  p->east = std::strtod(rest, &end);
  if (end == rest || errno != 0) return "not a position";
  while (*end == ' ' || *end == '\t' || *end == '\r') ++end;
  if (*end != '\0' || !std::isfinite(p->north) || !std::isfinite(p->east)) return "not a position";
  // Two lines glued together read as one with a latitude of hundreds of
  // degrees: no place on earth.
  if (std::fabs(p->north) > 90 || std::fabs(p->east) > 180) return "out of range";
  return "";
}

}  // namespace

Track readTrack(const std::string& path, long from_line) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the track log " + path + ": " + std::strerror(errno));
  Track track;
  std::string line;
  for (long number = 1; std::getline(in, line); ++number) {
    if (number < from_line) continue;
    Position p;
    const std::string reason = parseLine(line, &p);
    if (reason.empty())
      track.positions.push_back(p);
    else
      track.skipped.push_back(path + ":" + std::to_string(number) + ": " + reason + ": " + line);
    ++track.lines;
  }
  if (in.bad()) throw std::runtime_error("cannot read the track log " + path + ": " + std::strerror(errno));
  return track;
}

Plane::Plane(Position origin)
    : origin_(origin), metres_per_degree_east_(metres_per_degree * std::cos(origin.north * pi / 180.0)) {}

Metres Plane::at(Position p) const {
  return {(p.east - origin_.east) * metres_per_degree_east_, (p.north - origin_.north) * metres_per_degree};
}

double gridStep(double span) {
  if (!(span > 0) || !std::isfinite(span)) return 1.0;
  const double rough = span / 10.0;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0})
    if (factor * power >= rough) return factor * power;
  return 10.0 * power;
}

}  // namespace trackplot
