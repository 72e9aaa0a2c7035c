#include "gps_cal.h"

#include <console.h>

#include <cmath>

static const double pi = 3.141592653589793;

namespace {

// Ellipsoid: semi-major axis (exact as a float), minus the first
// eccentricity squared, and one minus it, each a constant of its own.
const float semi_major_axis = 6378136;
const double eccentricity_term = -0.00669447;
const double polar_factor = 0.99330553;
const double turn_threshold = 20;  // degrees

struct point {
  double x, y, z;
};

// Earth-centred coordinates of a position at height 0.
point cartesian(double north, double east) {
  double phi = north * (pi / 180);
  double lambda = east * (pi / 180);
  double s = std::sin(phi);
  double w = std::sqrt(1 + eccentricity_term * s * s);
  double n = semi_major_axis / w;
  return {n * std::cos(phi) * std::cos(lambda), n * std::cos(phi) * std::sin(lambda), n * polar_factor * s};
}

point minus(const point& a, const point& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

double length(const point& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

point cross(const point& a, const point& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Where the target lies, seen from above the current fix: v x w along the
// ellipsoid's normal there, positive with the target on the left. The Z
// component alone is the vertical only at the poles: near the equator the Z
// axis lies almost level, so the part of v x w that comes from the chords
// dipping below the horizon outweighs its share of the vertical one and can
// give the wrong side (to some 5 degrees north), and south of the equator
// Z points into the ground and swaps every side. Along the normal the dips
// drop out, in both hemispheres.
double sideOf(const point& v, const point& w, double north, double east) {
  point c = cross(v, w);
  double phi = north * (pi / 180);
  double lambda = east * (pi / 180);
  return c.x * std::cos(phi) * std::cos(lambda) + c.y * std::cos(phi) * std::sin(lambda) + c.z * std::sin(phi);
}

}  // namespace

void gps_cal(double north0, double east0, double north1, double east1, double aim_north, double aim_east,
             double* d_target, double* turn_angle, char* direction) {
  point p0 = cartesian(north0, east0);
  point p1 = cartesian(north1, east1);
  point pt = cartesian(aim_north, aim_east);
  point v = minus(p1, p0);
  point w = minus(pt, p1);
  double progress = length(v);
  double distance = length(w);

  // Rounding can carry the quotient just past +-1 when the target lies dead
  // ahead or behind; acos would then give not-a-number and no decision.
  // 0/0 (no movement, or standing on the target) stays not-a-number.
  double quotient = (v.x * w.x + v.y * w.y + v.z * w.z) / (progress * distance);
  if (quotient > 1)
    quotient = 1;
  else if (quotient < -1)
    quotient = -1;
  double angle = std::acos(quotient) * (180 / pi);
  double side = sideOf(v, w, north1, east1);

  *d_target = distance;
  *turn_angle = angle;

  console::line("\n***** gps calculation *****");
  console::print("x0：%lf y0：%lf\n", p0.x, p0.y);
  console::print("x1：%lf y1：%lf\n", p1.x, p1.y);
  console::print("x2：%lf y2：%lf\n", pt.x, pt.y);
  console::print("progress_distance ：%9.3lf m\n", progress);
  console::print("target_distance   ：%9.3lf m\n", distance);
  console::print("turn_angle         :%10.6lf°\n", angle);

  gpsDirection(side, angle, direction);
}

double gpsDistance(double north0, double east0, double north1, double east1) {
  return length(minus(cartesian(north1, east1), cartesian(north0, east0)));
}

void gpsDirection(double side, double turn_angle, char* direction) {
  if (side > 0 && turn_angle >= turn_threshold) {
    *direction = 'L';
    console::print("方向判定　:  %c 左旋回\n", *direction);
  } else if (side < 0 && turn_angle >= turn_threshold) {
    *direction = 'R';
    console::print("方向判定　:  %c 右旋回\n", *direction);
  } else if (turn_angle <= turn_threshold) {
    *direction = 'S';
    console::print("方向判定　:  %c 前進\n", *direction);
    return;
  } else {
    return;  // side exactly 0 past the threshold, or no angle at all
  }
  console::print("turn_angle = %d°\n", static_cast<int>(turn_angle));
}
