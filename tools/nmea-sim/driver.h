// The driver of --follow: before each fix a look at the shared block, a
// turn on each new course result, and after it the vehicle's state file.
#ifndef NMEA_SIM_DRIVER_H
#define NMEA_SIM_DRIVER_H

#include "follow.h"
#include "options.h"
#include "state_file.h"
#include "vehicle.h"

#include <optional>
#include <string>

// Seconds of driving without a course result to follow before the driver
// says it drives straight on.
constexpr double no_course_grace = 30;

class driver {
 public:
  // Throws std::runtime_error when the keeper's file gives no key.
  driver(const SimOptions& o, vehicle& v);

  // Before the fix at `t` seconds since the first: follows a new result.
  void look(double t);
  // After it: the distance to the target, and the state file when asked
  // for (throws std::runtime_error when it cannot be written).
  void record(double t);

  // For the report at the end: "closest approach 12.3 m at 95 s, 17 course
  // results followed".
  std::string summary() const;

 private:
  vehicle& vehicle_;
  std::string keeper_;
  std::optional<std::string> state_file_;
  BlockWatch block_;
  course_results results_;
  std::optional<SHM_VIEW> view_;  // the last look, when there was a block
  VehicleState state_;
  bool warned_ = false, followed_ = false;
};

#endif
