/*
 * Checks the library's text writers against literal strings: the RMC line with its fixed columns,
 * the four-character speed, the frame with its checksum, and the position for people. The first
 * two tests both start from the values of sample(): one reads the finished line column by column,
 * the other puts in the lowest and highest values to see that the commas stay in place. The later
 * tests use their own tables or single calls and share no state.
 */
#include "nmea/fields.h"
#include "nmea/position.h"
#include "nmea/rmc.h"
#include "nmea/sentence.h"

#include <gtest/gtest.h>

#include <string>

namespace {

nmea::rmc sample() {
  nmea::rmc s;
  s.time = {8, 51, 20, 0};
  // Degrees and 1e-5 minutes add up to one count: 35 * 6000000 + 3912345 is 213912345, which
  // prints as 3539.12345.
  s.latitude = 35 * nmea::units_per_degree + 3912345;
  s.longitude = 139 * nmea::units_per_degree + 4567890;
  s.speed = 12;
  s.course = 12345;
  s.date = "201226";
  s.tail = ",,,A";
  return s;
}

TEST(FormatRmc, WritesTheDecoderColumns) {
  const std::string line = nmea::formatRmc(sample());
  // Stops the test on a mismatch, because substr below throws when a start column lies past the
  // end of the line.
  ASSERT_EQ(line, "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*50\r\n");

  // Both ends are zero-based and inclusive, so 19 to 28 takes 28 - 19 + 1 = 10 characters.
  struct column {
    size_t first, last;
    const char* text;
  };
  const column columns[] = {
      {0, 6, "$GPRMC,"},      {7, 15, "085120.00"}, {16, 16, ","},           {17, 17, "A"},   {18, 18, ","},
      {19, 28, "3539.12345"}, {29, 31, ",N,"},      {32, 42, "13945.67890"}, {43, 45, ",E,"}, {46, 49, "0.12"},
      {50, 50, ","},          {51, 56, "123.45"},   {57, 57, ","},
  };
  for (const auto& c : columns) EXPECT_EQ(line.substr(c.first, c.last - c.first + 1), c.text) << "columns " << c.first;
}

// The widths must hold at the ends of every range, or later columns shift.
TEST(FormatRmc, KeepsTheColumnsAtTheEndsOfEveryRange) {
  struct extreme {
    const char* legend;
    nmea::rmc s;
  };
  nmea::rmc low = sample();
  low.time = {0, 0, 0, 0};
  low.latitude = low.longitude = 0;
  low.speed = low.course = 0;
  // Column 57 comes before the date, so its comma must stand even when date and tail are empty.
  low.date.clear();
  low.tail.clear();
  nmea::rmc high = sample();
  high.time = {23, 59, 60, 99};
  high.status = 'V';
  high.latitude = 90 * nmea::units_per_degree;
  high.north_south = 'S';
  high.longitude = 180 * nmea::units_per_degree;
  high.east_west = 'W';
  high.speed = nmea::max_speed;
  high.course = 35999;
  const extreme extremes[] = {{"all zero, no date", low}, {"all at their highest", high}};

  for (const auto& e : extremes) {
    SCOPED_TRACE(e.legend);
    std::string line = nmea::formatRmc(e.s);
    for (size_t comma : {6, 16, 18, 29, 31, 43, 45, 50, 57})
      EXPECT_EQ(line[comma], ',') << "column " << comma << " of " << line;
    EXPECT_EQ(line[17], e.s.status);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    EXPECT_TRUE(nmea::unframe(line).error.empty()) << line;
  }
}

TEST(SpeedText, FourCharactersWithTheMostDecimalsThatFit) {
  struct speed_case {
    int hundredths;
    const char* text;
  };
  // The values sit on both sides of each change of width: 9994 is 99.94 knots and gives 99.9,
  // while 9995 would round to 100.0, one character too many, and so becomes 100 with a bare point.
  const speed_case cases[] = {
      {0, "0.00"},     {50, "0.50"},     {999, "9.99"},     {1000, "10.0"},  {1234, "12.3"},
      {1235, "12.4"},  {9994, "99.9"},   {9995, "100."},    {12345, "123."}, {99949, "999."},
      {99950, "1000"}, {999949, "9999"}, {2000000, "9999"},
  };
  for (const auto& c : cases) EXPECT_EQ(nmea::speedText(c.hundredths), c.text) << c.hundredths << " hundredths";
}

TEST(Frame, ChecksumIsTheXorOfTheBody) {
  // "AB" is 0x41 ^ 0x42 = 0x03; the empty body sums to 0.
  EXPECT_EQ(nmea::frame("AB"), "$AB*03\r\n");
  EXPECT_EQ(nmea::frame(""), "$*00\r\n");
}

}  // namespace

namespace {

// Hemispheres by their letters, never a minus sign beside them.
TEST(PositionText, GivesEachHemisphereItsLetter) {
  const struct {
    const char* legend;
    double north, east;
    const char* text;
  } cases[] = {
      {"north and east", 35.6807, 139.7648, "35.680700 N 139.764800 E"},
      {"south and west", -33.866021, -151.207276, "33.866021 S 151.207276 W"},
      {"south and east", -33.866021, 151.207276, "33.866021 S 151.207276 E"},
      {"the pole and the antimeridian", -90, 180, "90.000000 S 180.000000 E"},
      {"zero, and what prints as zero, is north and east", -0.0000001, -0.0, "0.000000 N 0.000000 E"},
      {"the last digit rounded, as printf rounds", -0.0000006, -179.9999996, "0.000001 S 180.000000 W"},
  };
  for (const auto& c : cases) EXPECT_EQ(nmea::positionText(c.north, c.east), c.text) << c.legend;
}

}  // namespace
