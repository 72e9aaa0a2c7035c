// What the simulated receiver adds to a step of the route: the time of the
// fix and the satellites it sees.
#ifndef NMEA_SIM_SKY_H
#define NMEA_SIM_SKY_H

#include "route.h"

#include "nmea/receiver.h"

#include <ctime>
#include <string>
#include <vector>

// The satellites in view at `utc`: GPS, GLONASS as well for talker GN, or
// GLONASS alone for GL. A fixed sky that turns a degree every four minutes;
// those at least 10 degrees up and heard at 30 dB-Hz or more are used.
std::vector<nmea::satellite> sky(const std::string& talker, std::time_t utc);

// The fix of a step `p` of a route that started at `start`; without a fix
// (`valid` false) the satellites stay in view but none is used.
nmea::ReceiverFix receiverFixAt(const RoutePoint& p, std::time_t start, const std::string& talker, bool valid);

// Leaves the first `count` satellites of the fix used, the others not.
void keepUsed(nmea::ReceiverFix& fix, int count);

#endif
