/*
 * Joins the fields of a read RMC sentence in order and lets frame add the '$' and the checksum.
 */
#include "nmea/rmc.h"

#include "nmea/sentence.h"

namespace nmea {

std::string formatRmc(const rmc& s) {
  std::string body = s.talker + "RMC,";
  body += timeText(s.time) + ',';
  body += s.status;
  body += ',' + latitudeText(s.latitude) + ',' + s.north_south;
  body += ',' + longitudeText(s.longitude) + ',' + s.east_west;
  body += ',' + speedText(s.speed) + ',' + courseText(s.course);
  // A tail that is not empty brings its own leading comma.
  body += ',' + s.date + s.tail;
  return frame(body);
}

}  // namespace nmea
