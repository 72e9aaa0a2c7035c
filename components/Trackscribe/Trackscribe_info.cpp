// What the program Trackscribe is, for its help.
#include "Trackscribe.h"

RTC::config::ProgramInfo TrackscribeProgramInfo() {
  RTC::config::ProgramInfo info;
  info.summary =
      "Trackscribe: the track log: each cycle with a new fix takes it, waits a second (and on for the next fix, five\n"
      "seconds in all), takes the newest fix again and, when the position differs, appends it to\n"
      "datalog.txt in the working directory. Runs as one instance, Trackscribe0; also the module\n"
      "Trackscribe.so.";
  info.ports = {{"in", "in", "gpsdata", "fixes"}};
  return info;
}
