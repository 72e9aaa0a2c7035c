// Decoder of NMEA RMC sentences by fixed columns, shared by GPS and Fixreplay.
//
//   $GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*50
//   0         1         2         3         4         5
//   0123456789012345678901234567890123456789012345678901234567
//
// | columns  | content                    | slices (positions within the text)          |
// |----------|----------------------------|---------------------------------------------|
// | 17       | status: 'A' valid          | state (0 when the line is shorter than 18)  |
// | 19 to 28 | latitude ddmm.mmmmm        | degrees 0-1, minutes 2-3, fraction 5-9      |
// | 32 to 42 | longitude dddmm.mmmmm      | degrees 0-2, minutes 3-4, fraction 6-10     |
// | 51 to 56 | course over ground ddd.dd  | whole 0-2, hundredths 4-5                   |
//
// The sentence is not split at its commas: a receiver whose fields have other
// widths is read at the same columns and gives wrong values, undetected.
// Hemisphere letters, speed, date and checksum are not read.
#ifndef GPS_RMC_H
#define GPS_RMC_H

#include <string>
#include <string_view>

struct rmc_fix {
  char state;                  // column 17, or 0 past the end of the line
  std::string latitude_text;   // columns 19 to 28, fewer where the line ends
  std::string longitude_text;  // columns 32 to 42
  std::string course_text;     // columns 51 to 56
  double north;                // degrees + (minutes + fraction / 100000) / 60
  double east;                 // likewise
  double angle;                // whole + hundredths / 100
};

// Decodes one line (with its line end, if any). Each slice is read as strtol
// in base 10 reads exactly those characters; a slice without digits gives 0.
// Reads nothing past the end of `line`; never rejects a line.
rmc_fix decode_rmc(std::string_view line);

#endif
