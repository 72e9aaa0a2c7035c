// What the tools write must come out of the decoder with the right values.
#include "nmea/relayout.h"
#include "nmea/rmc.h"
#include "rmc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace {

// Writes known values with formatRmc and reads them back with decodeRmc, so the writer's columns
// and the decoder's must agree.
TEST(DecodeRoundTrip, FormattedSentencesDecodeToTheirValues) {
  struct fix_case {
    const char* legend;
    char status;
    // Whole numbers, in units of which nmea::units_per_degree make one degree; the course is in
    // hundredths of a degree.
    long long latitude, longitude;
    int course;
  };
  constexpr long long degree = nmea::units_per_degree;
  // The rows go to the edges of the ranges: zero, one single unit, 90 and 180 degrees, and a
  // course of 35999, which is 359.99. The row with different digits would show a column that is
  // shifted or swapped, and its status V expects the position to be decoded all the same.
  const fix_case cases[] = {
      {"Tokyo", 'A', 35 * degree + 4087200, 139 * degree + 4602600, 9000},
      {"zero everywhere", 'A', 0, 0, 0},
      {"pole, date line, course just below 360", 'A', 90 * degree, 180 * degree, 35999},
      {"every digit different", 'V', 12 * degree + 3456789, 123 * degree + 4567891, 12345},
      {"smallest steps", 'A', 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legend);
    nmea::rmc s;
    // Time, speed, date and tail are the same in every case; they only complete the sentence and
    // are not compared.
    s.time = {23, 59, 59, 99};
    s.status = c.status;
    s.latitude = c.latitude;
    s.longitude = c.longitude;
    s.speed = 1234;
    s.course = c.course;
    s.date = "311299";
    s.tail = ",,,A";
    const std::string line = nmea::formatRmc(s);
    RmcFix fix = decodeRmc(line);
    EXPECT_EQ(fix.state, c.status);
    EXPECT_NEAR(fix.north, c.latitude / double(degree), 1e-9) << line;
    EXPECT_NEAR(fix.east, c.longitude / double(degree), 1e-9) << line;
    EXPECT_NEAR(fix.angle, c.course / 100.0, 1e-9) << line;
  }
}

// Takes sentences whose fields have other widths, lays them out anew and decodes the result by
// columns.
TEST(DecodeRoundTrip, RelaidRecordingsDecodeToTheirValues) {
  struct recording_case {
    const char* legend;
    std::string line;
    double north, east, angle;  // worked out by hand from the input
  };
  // In the last row 39.99999951 minutes round at five decimals to 40.00000, hence 47 + 40.0 / 60;
  // 20.12345678 becomes 20.12346; and the course 359.996 rounds to 360.00, which must be written
  // as 0.
  const recording_case cases[] = {
      {"time hhmmss.sss", "$GPRMC,071502.250,A,4303.61452,N,14121.22781,E,0.50,271.30,170325,,,A*61\r\n",
       43 + 3.61452 / 60, 141 + 21.22781 / 60, 271.30},
      {"time hhmmss, four decimals, speed of five characters",
       "$GPRMC,071502,A,3441.9012,N,13530.1288,E,005.2,054.7,170325,007.4,W*6A\r\n", 34 + 41.9012 / 60,
       135 + 30.1288 / 60, 54.70},
      {"eight decimals rounded into the next minute, course rounded to 0",
       "$GNRMC,235959.999,A,4739.99999951,N,00820.12345678,E,12.345,359.996,170325,,,A,V*37\r\n", 47 + 40.0 / 60,
       8 + 20.12346 / 60, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legend);
    // relayout needs a tally to count into; its contents are not examined here.
    nmea::RelayoutTally tally;
    auto line = nmea::relayout(c.line, tally);
    // Must stop the test on failure, because the line is dereferenced next.
    ASSERT_TRUE(line.has_value());
    RmcFix fix = decodeRmc(*line);
    EXPECT_EQ(fix.state, 'A');
    // The last decimal of the minutes, 0.00001, is about 1.7e-7 degree, so this tolerance still
    // catches an error of one in that digit.
    EXPECT_NEAR(fix.north, c.north, 1e-9);
    EXPECT_NEAR(fix.east, c.east, 1e-9);
    EXPECT_NEAR(fix.angle, c.angle, 1e-9);
  }
}

// Read by its commas and by the decoder's columns, every line of the bundled
// route must give the same fix.
TEST(DecodeRoundTrip, BundledRouteReadsTheSameByColumnsAndByCommas) {
  // Binary mode keeps line ends untranslated, so a carriage return in the file would stay in
  // `line`.
  std::ifstream in(ROUTE_FILE, std::ios::binary);
  ASSERT_TRUE(in) << ROUTE_FILE;
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    SCOPED_TRACE(line);
    nmea::RmcReading by_commas = nmea::parseRmc(line);
    ASSERT_EQ(by_commas.kind, nmea::RmcReading::sentence) << by_commas.reason;
    // getline has removed the newline; the column decoder is given it back, while the other
    // readers take the line without it.
    RmcFix by_columns = decodeRmc(line + "\n");
    EXPECT_EQ(by_columns.state, by_commas.value.status);
    EXPECT_NEAR(by_columns.north, by_commas.value.latitude / double(nmea::units_per_degree), 1e-9);
    EXPECT_NEAR(by_columns.east, by_commas.value.longitude / double(nmea::units_per_degree), 1e-9);
    EXPECT_NEAR(by_columns.angle, by_commas.value.course / 100.0, 1e-9);
    // The fields layout gives the same position (exact where the columns'
    // formula rounds on the way, so a bit or two apart), and nothing warns
    // of another layout.
    EXPECT_EQ(fixedLayoutFault(line), "");
    std::optional<RmcFix> by_fields = decodeRmcFields(line);
    ASSERT_TRUE(by_fields);
    EXPECT_EQ(by_fields->state, by_columns.state);
    // The texts must be identical, which shows that both ways cut out the same characters before
    // any conversion.
    EXPECT_EQ(by_fields->latitude_text, by_columns.latitude_text);
    EXPECT_EQ(by_fields->longitude_text, by_columns.longitude_text);
    EXPECT_EQ(by_fields->course_text, by_columns.course_text);
    EXPECT_DOUBLE_EQ(by_fields->north, by_columns.north);
    EXPECT_DOUBLE_EQ(by_fields->east, by_columns.east);
    EXPECT_EQ(by_fields->angle, by_columns.angle);
  }
  // Guards against a shortened route: with few or no lines the loop would pass without having
  // compared much.
  EXPECT_EQ(lines, 300);
}

}  // namespace
