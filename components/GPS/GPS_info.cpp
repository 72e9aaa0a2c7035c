// What the program GPS is, for its help.
#include "GPS.h"

// Builds the help's data afresh on each call from fixed text and the key table, opening no device;
// main evaluates it before runProgram is entered.
RTC::config::ProgramInfo GPSProgramInfo() {
  RTC::config::ProgramInfo info;
  // The literals join into one string, so only the written newlines break it.
  info.summary =
      "GPS: the source of live fixes: each new run order 1 on \"in\" opens the receiver (gps.device at gps.baud),\n"
      "reads a line (gps.read), decodes it as rmc.layout says and writes the fix on \"out\" when its status is A.\n"
      "In the fields layout a sentence without a checksum is refused unless rmc.checksum is optional.\n"
      "gps.device may name a network source instead: gpsd://HOST[:PORT][/DEVICE], tcp://HOST:PORT or\n"
      "udp://[ADDR]:PORT (loopback unless ADDR is named); it stays connected, is connected again when it goes\n"
      "or says nothing for gps.silent seconds, and its state is the status receiver.state.\n"
      "Runs as one instance, GPS0.";
  // Repeats by hand the names and types the GPS constructor registers: change both together.
  info.ports = {{"in", "in", "TimedLong", "the run order: 1 reads one line"},
                {"out", "out", "gpsdata", "one fix per valid line"}};
  info.keys = gpsKeyTable();
  return info;
}
