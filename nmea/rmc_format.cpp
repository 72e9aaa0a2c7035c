#include "nmea/rmc.h"

#include "nmea/sentence.h"

namespace nmea {

std::string format_rmc(const rmc& s) {
  std::string body = s.talker + "RMC,";
  body += time_text(s.time) + ',';
  body += s.status;
  body += ',' + latitude_text(s.latitude) + ',' + s.north_south;
  body += ',' + longitude_text(s.longitude) + ',' + s.east_west;
  body += ',' + speed_text(s.speed) + ',' + course_text(s.course);
  body += ',' + s.date + s.tail;
  return frame(body);
}

}  // namespace nmea
