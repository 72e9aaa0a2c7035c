/*
 * Formats positions, times, courses and speeds as text from whole-number units, so that a carry is
 * settled before the digits are split.
 */
#include "nmea/fields.h"

#include <cmath>
#include <cstdio>

namespace nmea {

// The sign is dropped here, so the caller has to tell the hemisphere separately.
long long positionUnits(double degrees) { return std::llround(std::fabs(degrees) * units_per_degree); }

std::string timeText(const UtcTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d.%02d", t.hour, t.minute, t.second, t.hundredths);
  return text;
}

namespace {

// degrees, whole minutes, "." and five decimals of minutes
std::string angleText(long long units, int degree_width) {
  // A minute is 100000 units: 139.7671 degrees leave a rest of 4602600, written as 13946.02600.
  long long degrees = units / units_per_degree;
  long long rest = units % units_per_degree;
  char text[64];
  std::snprintf(text, sizeof text, "%0*lld%02lld.%05lld", degree_width, degrees, rest / 100000, rest % 100000);
  return text;
}

}  // namespace

std::string latitudeText(long long units) { return angleText(units, 2); }

std::string longitudeText(long long units) { return angleText(units, 3); }

std::string courseText(int hundredths) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d.%02d", hundredths / 100, hundredths % 100);
  return text;
}

// Keeps to four characters by giving up decimals: 9.99, 10.0, 100., 1000, and 9999 at most.
std::string speedText(int hundredths) {
  char text[16];
  if (hundredths < 1000) {
    std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
    return text;
  }
  int tenths = (hundredths + 5) / 10;
  if (tenths < 1000) {
    std::snprintf(text, sizeof text, "%d.%d", tenths / 10, tenths % 10);
    return text;
  }
  // Rounded again from the hundredths, not from the tenths: 9995 makes 1000 tenths, too many
  // above, and becomes "100." here.
  int knots = (hundredths + 50) / 100;
  if (knots < 1000)
    std::snprintf(text, sizeof text, "%d.", knots);
  else
    std::snprintf(text, sizeof text, "%d", knots < 10000 ? knots : 9999);
  return text;
}

}  // namespace nmea
