#include "nmea/position.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace nmea {

namespace {

// The magnitude and its letter; a value that prints as zero is on the
// positive side, so no "0.000000 S" beside the equator.
std::string degrees(double value, char positive, char negative) {
  char text[48];
  std::snprintf(text, sizeof text, "%.6f", std::fabs(value));
  const bool zero = std::strcmp(text, "0.000000") == 0;
  return std::string(text) + ' ' + (value < 0 && !zero ? negative : positive);
}

}  // namespace

std::string positionText(double north, double east) { return degrees(north, 'N', 'S') + ' ' + degrees(east, 'E', 'W'); }

}  // namespace nmea
