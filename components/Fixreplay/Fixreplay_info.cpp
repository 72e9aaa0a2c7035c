// What the program Fixreplay is, for its help.
#include "Fixreplay.h"

// The texts are kept by hand, so a change to the ports in Fixreplay's constructor or to onExecute
// must be repeated here; the keys come from fixreplayKeyTable() and need no second copy.
RTC::config::ProgramInfo FixreplayProgramInfo() {
  RTC::config::ProgramInfo info;
  info.summary =
      "Fixreplay: stands in for GPS without a receiver: each new run order 1 on \"in\" replays the sentences of\n"
      "the file gpsdata-GPRMC in the working directory (decoded as rmc.layout says), one fix a second on\n"
      "\"out\". In the fields layout a sentence without a checksum is refused unless rmc.checksum is optional.\n"
      "Runs as one instance, Fixreplay0.";
  info.ports = {{"in", "in", "TimedLong", "the run order: 1 starts a replay"},
                {"out", "out", "gpsdata", "one fix per line of the file"}};
  info.keys = fixreplayKeyTable();
  return info;
}
