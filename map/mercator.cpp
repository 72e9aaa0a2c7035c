/*
 * Converts between degrees, the unit world square and pixels, keeping no state.
 */
#include "mercator.h"

#include <algorithm>
#include <cmath>

namespace navmap {

namespace {

constexpr double pi = 3.14159265358979323846;
// The sphere of Web Mercator: the WGS 84 equatorial radius.
constexpr double earth_radius = 6378137;

}  // namespace

World project(LatLon p) {
  // The clamp keeps the logarithm finite at the poles. Latitude 0 gives log(1) = 0, so y is 0.5.
  const double lat = std::clamp(p.lat, -max_lat, max_lat) * pi / 180;
  return {(p.lon + 180) / 360, (1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / pi) / 2};
}

LatLon unproject(World w) {
  const double n = pi * (1 - 2 * w.y);
  return {std::atan(std::sinh(n)) * 180 / pi, w.x * 360 - 180};
}

// Doubles per level: zoom 2 gives 256 * 4 = 1024.
double worldPixels(int zoom) { return std::ldexp(tile_size, zoom); }

double metresPerPixel(double lat, int zoom) {
  return std::cos(lat * pi / 180) * 2 * pi * earth_radius / worldPixels(zoom);
}

}  // namespace navmap
