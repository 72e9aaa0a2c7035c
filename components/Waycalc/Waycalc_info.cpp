// What the program Waycalc is, for its help.
#include "Waycalc.h"

RTC::config::ProgramInfo WaycalcProgramInfo() {
  RTC::config::ProgramInfo info;
  info.summary =
      "Waycalc: the course: each cycle with a new fix takes it, waits five seconds, takes the newest fix again and,\n"
      "when the vehicle has moved in latitude and longitude, writes the distance to the target, the turn\n"
      "angle and the decision (L, R, S or -). Runs as one instance, Waycalc0; also the module Waycalc.so.";
  info.ports = {{"in", "in", "gpsdata", "fixes"},
                {"in", "in", "targetdata", "the target, from the panel"},
                {"out", "out", "caldata", "distance, turn angle and decision"}};
  return info;
}
