// An RMC sentence ("recommended minimum" fix) as values, written in the one
// layout the decoder reads and read from any common layout.
#ifndef NMEA_RMC_H
#define NMEA_RMC_H

#include "nmea/fields.h"

#include <string>
#include <string_view>

namespace nmea {

struct rmc {
  std::string talker = "GP";  // the two letters before "RMC"
  UtcTime time;
  char status = 'A';       // 'A' valid, 'V' receiver has no fix
  long long latitude = 0;  // position units (fields.h)
  char north_south = 'N';
  long long longitude = 0;
  char east_west = 'E';
  int speed = 0;     // hundredths of a knot, at most max_speed
  int course = 0;    // hundredths of a degree, 0 to 35999
  std::string date;  // ddmmyy, or empty
  std::string tail;  // the fields after the date with their commas, e.g. ",,,A"
};

// The sentence in the fixed layout, with its checksum and CR LF.
std::string formatRmc(const rmc& sentence);

struct RmcReading {
  enum kind_t {
    sentence,     // an RMC sentence, in `value`
    blank,        // empty line or "#" comment
    other_type,   // a sentence of another type (GGA, GSV, ...)
    no_position,  // status V with empty position fields: nothing to lay out
    unreadable,   // see `reason`
  } kind = unreadable;
  rmc value;
  std::string reason;
  // The position and course fields as sent, for a sentence.
  std::string latitude_text, longitude_text, course_text;
};

// Reads one line of a recording by its commas. The time may have any number
// of decimals (cut to hundredths, so it never passes into the next second),
// positions, speed and course any number (rounded half up); an empty speed or
// course reads as 0.
RmcReading parseRmc(std::string_view line);

// Whether the line holds an RMC sentence of any talker (GP, GN, GL, GA,
// GB, ...): its last "$" is followed by two capital letters and "RMC,".
// Nothing else of the line is looked at.
bool isRmc(std::string_view line);

}  // namespace nmea

#endif
