/*
 * Reads the track log and does the spherical arithmetic for drawing it. Positions stay in degrees
 * and become radians inside each function; lengths come out in metres on a sphere of one radius,
 * so Plane and distanceBetween agree. A plane about centreOf the track keeps the drawn positions
 * near its origin, where distortion is least.
 */
#include "track.h"

#include "track_line.h"

#include <algorithm>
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
constexpr double radians = pi / 180.0;

}  // namespace

Track readTrack(const std::string& path, long from_line) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the track log " + path + ": " + std::strerror(errno));
  Track track;
  std::string line;
  for (long number = 1; std::getline(in, line); ++number) {
    // Earlier lines are still read and numbered, so a skipped line is reported under its number in
    // the file.
    if (number < from_line) continue;
    TrackPosition p;
    const std::string reason = readTrackLine(line, &p);
    if (reason.empty())
      track.positions.push_back({p.north, p.east});
    else
      track.skipped.push_back(path + ":" + std::to_string(number) + ": " + reason + ": " + line);
    ++track.lines;
  }
  // getline stops the same way at the end of the file and on a read error; bad tells them apart.
  if (in.bad()) throw std::runtime_error("cannot read the track log " + path + ": " + std::strerror(errno));
  return track;
}

Plane::Plane(Position origin)
    : sin_north_(std::sin(origin.north * radians)),
      cos_north_(std::cos(origin.north * radians)),
      east_(origin.east * radians) {}

Metres Plane::at(Position p) const {
  const double north = p.north * radians, east = p.east * radians - east_;
  // Towards p on the plane tangent at the origin, and the angle between them.
  const double x = std::cos(north) * std::sin(east);
  const double y = cos_north_ * std::sin(north) - sin_north_ * std::cos(north) * std::cos(east);
  const double cos_c = sin_north_ * std::sin(north) + cos_north_ * std::cos(north) * std::cos(east);
  const double sin_c = std::hypot(x, y);
  if (sin_c == 0) return {0, 0};  // the origin itself, or its antipode
  // atan2 of both keeps small angles accurate, where acos of a cosine near 1 would lose digits.
  // Dividing x and y by sin_c below leaves the pure direction.
  const double c = std::atan2(sin_c, cos_c);
  return {earth_radius * c * x / sin_c, earth_radius * c * y / sin_c};
}

Position centreOf(const std::vector<Position>& positions) {
  double x = 0, y = 0, z = 0;
  for (Position p : positions) {
    x += std::cos(p.north * radians) * std::cos(p.east * radians);
    y += std::cos(p.north * radians) * std::sin(p.east * radians);
    z += std::sin(p.north * radians);
  }
  const double across = std::hypot(x, y);
  // Opposite positions such as 0 N 0 E and 0 N 180 E cancel to a sum of almost no length, which
  // has no usable direction.
  if (positions.empty() || std::hypot(across, z) < 1e-9 * positions.size())
    return positions.empty() ? Position{} : positions.front();
  return {std::atan2(z, across) / radians, std::atan2(y, x) / radians};
}

double distanceBetween(Position a, Position b) {
  const double dn = (b.north - a.north) * radians / 2, de = (b.east - a.east) * radians / 2;
  const double h = std::sin(dn) * std::sin(dn) +
                   std::cos(a.north * radians) * std::cos(b.north * radians) * std::sin(de) * std::sin(de);
  // Rounding can lift h slightly above 1 for opposite points, and asin would then give NaN.
  return 2 * earth_radius * std::asin(std::min(1.0, std::sqrt(h)));
}

double gridStep(double span) {
  if (!(span > 0) || !std::isfinite(span)) return 1.0;
  // A span of 70 gives a rough step of 7 and a power of 1; 1, 2 and 5 are too small, so the step
  // is 10.
  const double rough = span / 10.0;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0})
    if (factor * power >= rough) return factor * power;
  return 10.0 * power;
}

}  // namespace trackplot
