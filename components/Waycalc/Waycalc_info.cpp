// What the program Waycalc is, for its help.
#include "Waycalc.h"

RTC::config::ProgramInfo WaycalcProgramInfo() {
  RTC::config::ProgramInfo info;
  info.summary =
      "Waycalc: the course: each cycle with a new fix takes it, waits five seconds, takes the newest fix again and,\n"
      "when the vehicle has moved in latitude and longitude, writes the distance to the target, the turn\n"
      "angle and the decision (L, R, S or -). Runs as one instance, Waycalc0; also the module Waycalc.so.\n"
      "Its cycles are data-driven by default: one as soon as a fix arrives on its first in-port (#0), and one a\n"
      "period after the last when none comes.";
  info.ports = {{"in", "in", "gpsdata", "fixes"},
                {"in", "in", "targetdata", "the target, from the panel"},
                {"out", "out", "caldata", "distance, turn angle and decision"}};
  // A cycle starts with the fix, not up to a period after it; the targets,
  // sent ten times a second in calculate mode, start none.
  static const char* const own_defaults[] = {"exec_cxt.type", "data_driven", "exec_cxt.wait_on", "#0", nullptr};
  info.defaults = RTC::Properties(own_defaults);
  return info;
}
