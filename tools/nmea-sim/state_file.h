// The simulated vehicle's state in a small text file, made anew after each
// fix, for whoever shows or checks the drive:
//
//   time 42.0
//   position 35.001234 139.000567
//   heading 271.3
//   speed 5.00
//   target 35.002000 139.001000
//   distance 123.4
//   closest 98.7
//   closest_time 40.0
//   courses 6
//
// Times in seconds since the first fix, distances in metres to the target
// of the block; without a target (measure mode) "target none" and no
// distance lines. `closest` is the least distance since the target was set,
// at `closest_time`.
#ifndef NMEA_SIM_STATE_FILE_H
#define NMEA_SIM_STATE_FILE_H

#include "motion.h"

#include <map>
#include <optional>
#include <string>

struct VehicleState {
  double t = 0;
  position at;
  double heading = 0, speed = 0;
  std::optional<position> target;
  double distance = 0, closest = 0, closest_time = 0;
  long long courses = 0;  // course results followed
};

std::string stateText(const VehicleState& s);

// Writes the text beside `path` and renames it there, so a reader never
// sees half of it; the file is the user's alone. Throws std::runtime_error
// naming the file.
void writeState(const std::string& path, const VehicleState& s);

// The lines of a state file as name and the rest, for those who watch a
// drive; empty when there is none yet.
std::map<std::string, std::string> readState(const std::string& path);

// A number of readState's, or -1 when it is not there.
double stateNumber(const std::map<std::string, std::string>& state, const std::string& name);

#endif
