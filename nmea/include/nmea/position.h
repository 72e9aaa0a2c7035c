// A position in text for people: degrees with their hemisphere letters.
#ifndef NMEA_POSITION_H
#define NMEA_POSITION_H

#include <string>

namespace nmea {

// "35.680700 N 139.764800 E", "33.866021 S 151.207276 W": six decimals
// of the magnitude, the letter from the sign (north and east positive).
std::string positionText(double north, double east);

}  // namespace nmea

#endif
