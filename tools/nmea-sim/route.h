// A vehicle driving from a start position: straight on at its cruising speed,
// turning and stopping when told, one fix per step of receiver time.
#ifndef NMEA_SIM_ROUTE_H
#define NMEA_SIM_ROUTE_H

#include "options.h"

#include "nmea/rmc.h"

#include <ctime>
#include <vector>

constexpr double knots_per_mps = 3600.0 / 1852.0;

// Where the vehicle is at one step.
struct RoutePoint {
  double t = 0;                        // seconds of receiver time since the start
  double latitude = 0, longitude = 0;  // degrees, south and west negative
  double speed = 0;                    // m/s
  double heading = 0;                  // degrees clockwise from north, below 360
};

// The fix (status A) of a step `p` of a route that started at `start`, in
// the fixed layout's units.
nmea::rmc RmcFix(const RoutePoint& p, std::time_t start);

class route {
 public:
  explicit route(const SimOptions& o);

  // The next step; the first is the start itself.
  RoutePoint advance();

  // The fix of the next step (status A) in the fixed layout's units.
  nmea::rmc next() { return RmcFix(advance(), start_); }

  std::time_t start() const { return start_; }  // receiver time of the first step

 private:
  void drive(double from, double dt);  // the step from time `from` to `from + dt`

  double step_;
  std::time_t start_;
  long long index_ = 0;
  double latitude_, longitude_;  // degrees, south and west negative
  double heading_;               // degrees clockwise from north
  double speed_;                 // m/s
  double cruise_;
  double turn_left_ = 0;              // degrees of turning still to do
  std::vector<timed> turns_, stops_;  // each sorted by time
  size_t turns_taken_ = 0, stops_taken_ = 0;
  bool stopping_ = false;
  double stand_for_ = 0;
  double standing_since_ = -1;  // receiver time the vehicle came to a stand, or -1
};

#endif
