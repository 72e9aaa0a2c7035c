// Fields in the fixed widths the decoder reads:
//
//   $GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*50
//          time      | latitude     longitude       speed course
//   columns 7-15    17 19-28        32-42           46-49 51-56
#ifndef NMEA_FIELDS_H
#define NMEA_FIELDS_H

#include <string>

namespace nmea {

// Positions are counted in units of 1e-5 arc minutes, so that ddmm.mmmmm is
// exact: 35 degrees 39.12345 minutes is 35 * 6000000 + 3912345.
constexpr long long units_per_degree = 6000000;

// Position units of an angle in degrees (its magnitude), rounded.
long long positionUnits(double degrees);

struct UtcTime {
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

std::string timeText(const UtcTime& t);      // hhmmss.ss
std::string latitudeText(long long units);   // ddmm.mmmmm
std::string longitudeText(long long units);  // dddmm.mmmmm
std::string courseText(int hundredths);      // ddd.dd

// The highest speed, in hundredths of a knot, that four characters hold.
constexpr int max_speed = 999949;

// Speed over ground in exactly four characters, with as many decimals as
// fit: "0.50" below 10 knots, "12.3" below 100, "123." below 1000, then
// "1234"; each rounded half up. Above max_speed it gives "9999".
std::string speedText(int hundredths);

}  // namespace nmea

#endif
