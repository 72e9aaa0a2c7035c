// What the program Trackscribe is, for its help.
#include "Trackscribe.h"
#include "track_log_keys.h"

// Builds the program's help record anew on each call, taking the keys from trackLogKeyTable.
RTC::config::ProgramInfo TrackscribeProgramInfo() {
  RTC::config::ProgramInfo info;
  // Adjacent literals join into one string, so lines break only at each \n.
  info.summary =
      "Trackscribe: the track log: each cycle with a new fix takes it, waits a second (and on for the next fix, five\n"
      "seconds in all), takes the newest fix again and, when the position differs, appends it to\n"
      "datalog.txt in the working directory. Runs as one instance, Trackscribe0; also the module\n"
      "Trackscribe.so. With track_log.every_fix: yes it takes every fix in order, with no pause, and logs each whose\n"
      "position differs from the last logged. Beside the log, datalog.txt.times holds a line \"LINE TIME\" for each\n"
      "line logged: the log's line number from 1 and the UTC time at which the fix was logged.";
  // Written by hand to match the port the Trackscribe constructor registers; change both together.
  info.ports = {{"in", "in", "gpsdata", "fixes"}};
  info.keys = trackLogKeyTable();
  return info;
}
