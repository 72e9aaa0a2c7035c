// Sentences for the GPS tests and the console bytes each cycle prints for
// them, written out in full (ISO-2022-JP where the text is Japanese).
#ifndef GPS_GPS_EXPECTED_H
#define GPS_GPS_EXPECTED_H

#include "NavData.hh"
#include "support/jis.h"

#include <gtest/gtest.h>

#include <string>

namespace gps_testing {

// As a receiver sends them, CR LF at the end.
const std::string valid = "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*50\r\n";
const std::string dropout = "$GPRMC,085121.00,V,3539.12890,N,13945.68012,E,0.00,000.00,201226,,,N*45\r\n";

// The values of `valid`, worked out from its columns.
const double valid_north = 35 + (39 + 12345 / 100000.0) / 60.0;
const double valid_east = 139 + (45 + 67890 / 100000.0) / 60.0;
const double valid_angle = 123.45;

const char* const start_banner = "\n********** GPS data acquisition START **********\n";

// The carriage return arrives as a newline; the line feed after it is left
// for the flush of the next cycle.
const char* const valid_console =
    "\n"
    "\n"
    "***** gpsdata *****\n"
    "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*50\n"
    "\n"
    "***** effective gpsdata *****\n"
    "North_latitude:3539.12345  East_longitude:13945.67890  \n"
    "Angle_direction:123.45  Satellite state:A " JIS "\x4d\x2d\x38\x7a" ASCII
    "\n"  // 有効 (valid)
    "\n"
    "********** Data Sending **********\n"
    "Satellite state : " JIS "\x4d\x2d\x38\x7a" ASCII " A\n" JIS "\x4b\x4c\x30\x5e" ASCII
    "         : 35.652057\n"                                // 北緯 (north latitude)
    JIS "\x45\x6c\x37\x50" ASCII "         : 139.761315\n"  // 東経 (east longitude)
    JIS "\x3f\x4a\x39\x54\x4a\x7d\x30\x4c\x33\x51\x45\x59" ASCII
    " : 123.450000\n"  // 進行方位角度
    "********** Data Sending END **********\n";

const char* const dropout_console =
    "\n"
    "\n"
    "***** gpsdata *****\n"
    "$GPRMC,085121.00,V,3539.12890,N,13945.68012,E,0.00,000.00,201226,,,N*45\n"
    "\n"
    "***** invalid gpsdata *****\n"
    "\n"
    "\n";

// An empty line read: the line itself, the newline after it, then invalid.
const char* const empty_line_console =
    "\n"
    "\n"
    "***** gpsdata *****\n"
    "\n"
    "***** invalid gpsdata *****\n"
    "\n"
    "\n";

// The record sent for `valid`: its values, status 'A', time stamp zero.
inline void expectValidFix(const gpsdata& fix) {
  EXPECT_EQ(fix.data.state, 'A');
  EXPECT_DOUBLE_EQ(fix.data.north, valid_north);
  EXPECT_DOUBLE_EQ(fix.data.east, valid_east);
  EXPECT_DOUBLE_EQ(fix.data.angle, valid_angle);
  EXPECT_EQ(fix.tm.sec, 0u);
  EXPECT_EQ(fix.tm.nsec, 0u);
}

}  // namespace gps_testing

#endif
