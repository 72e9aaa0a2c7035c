// How the simulated vehicle moves and turns: free functions on a sphere of
// the Earth's mean radius, which is near enough over a few kilometres.
#ifndef NMEA_SIM_MOTION_H
#define NMEA_SIM_MOTION_H

struct position {
  double latitude = 0, longitude = 0;  // degrees, south and west negative
};

constexpr double earth_radius = 6371008.8;  // mean radius, metres

// Where a great circle leaving `from` on `bearing` (degrees clockwise from
// north) is after `metres`; the longitude kept within -180 to 180.
position destination(position from, double bearing, double metres);

// Great-circle distance in metres.
double distanceBetween(position a, position b);

// Initial bearing of the great circle from `a` to `b`, 0 to below 360.
double bearingBetween(position a, position b);

// A heading brought into 0 to below 360.
double normalHeading(double degrees);

// The part of `wanted` degrees of turning (negative: to the left) that is
// done in `seconds` at most `rate` degrees a second.
double limitedTurn(double wanted, double rate, double seconds);

// The turning still to do after a course decision, as a driver who follows
// the system takes it: `L` the turn angle to the left, `R` to the right,
// `S` none (straight on), anything else leaves `turning` as it was.
double turnFor(char direction, double turn_angle, double turning);

#endif
