// A vehicle driven by whoever follows the course decisions: it keeps its
// speed and turns, at a bounded rate, by what it is told.
#ifndef NMEA_SIM_VEHICLE_H
#define NMEA_SIM_VEHICLE_H

#include "motion.h"
#include "route.h"

constexpr double weave_period = 20;  // seconds

class vehicle {
 public:
  // From `start` on `heading` at `speed` m/s, a step of `step` seconds, at
  // most `turn_rate` degrees a second. A driver holds a heading only to
  // within `weave` degrees: the way wanders about it, slowly (once in
  // weave_period); a heading held exactly along a meridian or a parallel
  // would leave one coordinate of every fix the same.
  vehicle(position start, double heading, double speed, double turn_rate, double step, double weave = 0);

  // The next step; the first is the start itself.
  RoutePoint advance();

  // A course decision: the turning still to do becomes what it says (see
  // turnFor).
  void steer(char direction, double turn_angle) { turning_ = turnFor(direction, turn_angle, turning_); }

  position where() const { return at_; }
  double heading() const { return heading_; }  // as the driver means it, without the weave
  double speed() const { return speed_; }
  double turning() const { return turning_; }  // degrees still to turn, negative to the left

 private:
  position at_;
  double heading_, speed_, turn_rate_, step_, weave_;
  double turning_ = 0;
  long long index_ = 0;
};

#endif
