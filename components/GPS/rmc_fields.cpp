#include "rmc.h"

#include "nmea/rmc.h"

namespace {

// Signed degrees of a position in units of 1e-5 minutes, by the fixed
// decoder's formula on its whole degrees, minutes and five-digit fraction.
double degrees(long long units, bool negative) {
  long whole = static_cast<long>(units / nmea::units_per_degree);
  long rest = static_cast<long>(units % nmea::units_per_degree);
  double value = whole + (rest / 100000 + (rest % 100000) / 100000.0) / 60.0;
  return negative && units != 0 ? -value : value;
}

}  // namespace

std::optional<rmc_fix> decode_rmc_fields(std::string_view line) {
  nmea::rmc_reading reading = nmea::parse_rmc(line);
  if (reading.kind != nmea::rmc_reading::sentence) return std::nullopt;
  const nmea::rmc& s = reading.value;
  rmc_fix fix;
  fix.state = s.status;
  fix.latitude_text = std::move(reading.latitude_text);
  fix.longitude_text = std::move(reading.longitude_text);
  fix.course_text = std::move(reading.course_text);
  fix.north = degrees(s.latitude, s.north_south == 'S');
  fix.east = degrees(s.longitude, s.east_west == 'W');
  fix.angle = s.course / 100 + (s.course % 100) / 100.0;
  return fix;
}
