/*
 * Computes great-circle positions, distances and bearings on a sphere, and how far a turn gets in
 * a given time. Angles come in and go out in degrees and become radians only inside a function.
 * Nothing is stored between calls.
 */
#include "motion.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double pi = 3.14159265358979323846;

double radians(double degrees) { return degrees * pi / 180; }
double degrees(double radians) { return radians * 180 / pi; }

}  // namespace

position destination(position from, double bearing, double metres) {
  double phi = radians(from.latitude), lambda = radians(from.longitude);
  double theta = radians(bearing), delta = metres / earth_radius;
  double sin_phi = std::sin(phi) * std::cos(delta) + std::cos(phi) * std::sin(delta) * std::cos(theta);
  // Rounding can push the sine just past 1 near a pole, where asin would give NaN.
  double phi2 = std::asin(std::clamp(sin_phi, -1.0, 1.0));
  double lambda2 =
      lambda + std::atan2(std::sin(theta) * std::sin(delta) * std::cos(phi), std::cos(delta) - std::sin(phi) * sin_phi);
  // A longitude of 190 becomes -170, and -180 is given as 180, so that meridian has one value.
  double east = std::remainder(degrees(lambda2), 360.0);
  return {degrees(phi2), east == -180 ? 180 : east};
}

double distanceBetween(position a, position b) {
  // Haversine: well-conditioned at the few metres near the target.
  double dphi = radians(b.latitude - a.latitude), dlambda = radians(b.longitude - a.longitude);
  double h = std::pow(std::sin(dphi / 2), 2) +
             std::cos(radians(a.latitude)) * std::cos(radians(b.latitude)) * std::pow(std::sin(dlambda / 2), 2);
  return 2 * earth_radius * std::asin(std::min(1.0, std::sqrt(h)));
}

double bearingBetween(position a, position b) {
  double phi1 = radians(a.latitude), phi2 = radians(b.latitude), dlambda = radians(b.longitude - a.longitude);
  double y = std::sin(dlambda) * std::cos(phi2);
  double x = std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dlambda);
  // atan2 gives -180 to 180, so due west arrives as -90 and leaves as 270.
  return normalHeading(degrees(std::atan2(y, x)));
}

double normalHeading(double degrees) {
  double h = std::fmod(degrees, 360.0);
  if (h < 0) h += 360;
  return h >= 360 ? 0 : h;  // -1e-17 + 360 rounds to 360
}

// A wanted -90 at 15 degrees a second over 1 s gives -15; the caller keeps the other -75.
double limitedTurn(double wanted, double rate, double seconds) {
  double most = rate * seconds;
  return std::clamp(wanted, -most, most);
}

double turnFor(char direction, double turn_angle, double turning) {
  switch (direction) {
    case 'L':
      return -turn_angle;
    case 'R':
      return turn_angle;
    case 'S':
      return 0;
    default:
      return turning;
  }
}
