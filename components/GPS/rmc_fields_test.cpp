// The decoder by commas, and the check of a line against the fixed layout.
#include "rmc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace {

// This has to stand above fields_cases: one row cuts its line out of it with substr(17), and
// objects of one file are initialised in the order they are written. Position 17 is the status
// letter, so that row starts at "A,3539..." with no sentence head.
const std::string sample = "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*50\r\n";

// One row of the table: a line to decode and the complete result expected of it. The legend
// appears only in failure messages.
struct fields_case {
  const char* legend;
  std::string line;
  // When a fix is given, all seven of its members are compared, so a new row must spell out the
  // three texts as well as the numbers.
  std::optional<rmc_fix> fix;  // nothing: an invalid line
};

// Builds an expected fix for a table row. The texts must not be null, since each becomes a
// std::string; an empty course is written "".
rmc_fix fix(char state, const char* latitude, const char* longitude, const char* course, double north, double east,
            double angle) {
  // Filled by position, so this relies on the member order of rmc_fix. If north and east changed
  // places there, it would still compile and every row would expect swapped values.
  return rmc_fix{state, latitude, longitude, course, north, east, angle};
}

// Values worked out by hand: degrees + minutes / 60, the minutes rounded
// to five decimals, the course to hundredths; S and W negative.
const fields_case fields_cases[] = {
    {"the fixed layout: what decode_rmc gives", sample,
     fix('A', "3539.12345", "13945.67890", "123.45", 35.6520575, 139.761315, 123.45)},
    {"southern and western hemisphere", "$GPRMC,085120.00,A,3539.12345,S,13945.67890,W,0.12,123.45,201226,,,A*5F\r\n",
     fix('A', "3539.12345", "13945.67890", "123.45", -35.6520575, -139.761315, 123.45)},
    {"position zero south and west: no negative zero",
     "$GPRMC,085120.00,A,0000.00000,S,00000.00000,W,0.00,000.00,201226,,,A*5A",
     fix('A', "0000.00000", "00000.00000", "000.00", 0, 0, 0)},
    {"the poles and the antimeridian", "$GPRMC,085120.00,A,9000.00000,S,18000.00000,W,0.00,359.99,201226,,,A*55",
     fix('A', "9000.00000", "18000.00000", "359.99", -90, -180, 359.99)},
    {"status V with a position: decoded, with its status",
     "$GPRMC,085120.00,V,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,N*48",
     fix('V', "3539.12345", "13945.67890", "123.45", 35.6520575, 139.761315, 123.45)},
    {"no checksum: read all the same", "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A\n",
     fix('A', "3539.12345", "13945.67890", "123.45", 35.6520575, 139.761315, 123.45)},
    // Real receivers' lines, as recorded in the device logs of the gpsd
    // project's regression tests (test/daemon/*.log, BSD terms).
    {"Quectel L76K: GN talker, time hhmmss.sss, west",
     "$GNRMC,055234.000,A,4739.71890,N,12219.58362,W,0.00,286.35,050826,,,A,V*13\r\n",
     fix('A', "4739.71890", "12219.58362", "286.35", 47.661981666666667, -122.32639366666667, 286.35)},
    {"Quectel: six decimals of minutes rounded to five, south, course of one decimal",
     "$GPRMC,022021.00,A,3644.759368,S,17444.072860,E,0.0,301.9,071020,18.3,E,A,V*6E",
     fix('A', "3644.759368", "17444.072860", "301.9", -36.7459895, 174.73454766666667, 301.9)},
    {"Garmin 15x: time hhmmss, four decimals, speed of five characters, magnetic variation E",
     "$GPRMC,113258,A,3238.9148,N,10822.4466,W,005.3,247.1,181022,009.3,E*6B",
     fix('A', "3238.9148", "10822.4466", "247.1", 32.64858, -108.37411, 247.1)},
    {"Humminbird: IN talker", "$INRMC,194101,A,4426.1130,N,07140.5596,W,5.2,77.3,160906,15.8,W*60",
     fix('A', "4426.1130", "07140.5596", "77.3", 44.435216666666667, -71.67599333333334, 77.3)},
    {"u-blox 8: empty course reads as 0", "$GNRMC,000942.00,A,4404.13401,N,12118.85633,W,0.041,,100117,,,A*73",
     fix('A', "4404.13401", "12118.85633", "", 44.068900166666666, -121.31427216666667, 0)},
    {"BT-451 before a fix: empty time, status V", "$GPRMC,,V,,,,,,,,,,N*53", std::nullopt},
    {"GP-320FW at cold boot: a garbled sentence", "$GPRMC,000344.03,A,4808.9992,N,4,02.3*05", std::nullopt},
    {"GP-320FW at cold boot: two sentences run together",
     "$GPRMC,000429.00,V,0000.0000,N,00000.000VTG,,T,,M,,N,,K,N*2C", std::nullopt},
    {"characters after the checksum (recorded so)",
     "$GPRMC,135031.60,A,4859.01146,N,00705.64205,E,31.2,29.4,281224,,,D*5DDMIKP", std::nullopt},
    {"u-blox 8: a line cut off", "$GNRMC,001053.00,A,4404.14083,N,12118.85886,W,0.", std::nullopt},
    // Broken lines made from the sample.
    {"a wrong checksum", "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*51\r\n", std::nullopt},
    {"the tail of a sentence, as after a flush in mid-line", sample.substr(17), std::nullopt},
    {"the head of a sentence, cut inside the course", "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.4",
     std::nullopt},
    {"a hemisphere that is neither N nor S", "$GPRMC,085120.00,A,3539.12345,X,13945.67890,E,0.12,123.45,201226,,,A*46",
     std::nullopt},
    {"a latitude beyond the pole", "$GPRMC,085120.00,A,9000.00001,N,18000.00000,E,0.00,359.99,201226,,,A*5B",
     std::nullopt},
    {"another sentence type", "$GPGGA,071502.00,4303.61452,N,14121.22781,E,1,08,0.9,12.0,M,31.0,M,,*54\r\n",
     std::nullopt},
    {"an empty line", "\n", std::nullopt},
    {"random bytes", std::string("\x8f$\x01,A,,\xff*zz", 11), std::nullopt},
};

// Worked example for the sample: 3539.12345 is 35 degrees and 39.12345 minutes, and 39.12345 / 60
// = 0.6520575, which gives 35.6520575.
TEST(DecodeRmcFields, TableOfLines) {
  for (const auto& c : fields_cases) {
    // All rows share the same checks below, so the legend is what tells which row failed.
    SCOPED_TRACE(c.legend);
    std::optional<rmc_fix> got = decode_rmc_fields(c.line);
    // An assertion and not an expectation, because the lines below dereference both optionals. A
    // mismatch ends the whole test, leaving later rows untried.
    ASSERT_EQ(got.has_value(), c.fix.has_value());
    if (!got) continue;
    EXPECT_EQ(got->state, c.fix->state);
    // The texts are compared as they stood in the line, before rounding: 3644.759368 keeps its six
    // decimals here, while north comes from 44.75937 minutes.
    EXPECT_EQ(got->latitude_text, c.fix->latitude_text);
    EXPECT_EQ(got->longitude_text, c.fix->longitude_text);
    EXPECT_EQ(got->course_text, c.fix->course_text);
    // Compared within a few units in the last place, since the decoder adds whole degrees to a
    // quotient and may round differently from the literal.
    EXPECT_DOUBLE_EQ(got->north, c.fix->north);
    EXPECT_DOUBLE_EQ(got->east, c.fix->east);
    EXPECT_DOUBLE_EQ(got->angle, c.fix->angle);
    // The comparison above takes -0.0 and 0 as equal, so the sign needs a check of its own. The
    // row at position zero, S and W, depends on it: degrees() must not negate zero.
    EXPECT_FALSE(std::signbit(got->north) && got->north == 0);
    EXPECT_FALSE(std::signbit(got->east) && got->east == 0);
  }
}

// Faults are expected in column order, so a line with several names the leftmost: S at 30 is
// reported before W at 44.
TEST(FixedLayoutFault, NamesTheFirstFault) {
  struct fault_case {
    const char* legend;
    std::string line;
    const char* fault;
  };
  // A field of another width shows up at the comma after it. The time 055234.000 fills columns 7
  // to 16, so column 16 holds a digit. The line that ends at the course has columns 0 to 56 only,
  // and a column past the end counts as a missing comma.
  const fault_case cases[] = {
      {"the layout itself", sample, ""},
      {"status V in the layout", "$GPRMC,085120.00,V,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,N*48", ""},
      {"south", "$GPRMC,085120.00,A,3539.12345,S,13945.67890,E,0.12,123.45,201226,,,A*5F", "S at column 30"},
      {"west", "$GPRMC,085120.00,A,3539.12345,N,13945.67890,W,0.12,123.45,201226,,,A*5F", "W at column 44"},
      {"south and west: the latitude first", "$GPRMC,085120.00,A,3539.12345,S,13945.67890,W,0.12,123.45,201226,,,A*5F",
       "S at column 30"},
      {"time hhmmss.sss", "$GNRMC,055234.000,A,4739.71890,N,12219.58362,W,0.00,286.35,050826,,,A,V*13",
       "no comma at column 16"},
      {"four decimals of minutes", "$GPRMC,085120.00,A,3539.1234,N,13945.6789,E,0.12,123.45,201226,,,A*55",
       "no comma at column 29"},
      {"a course of five characters", "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,45.12,201226,,,A*63",
       "no comma at column 57"},
      {"a line that ends at the course", "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45",
       "no comma at column 57"},
      {"an empty line", "", "no comma at column 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legend);
    // The wording and the column number are both part of what is expected, so rewording a message
    // means changing the table too.
    EXPECT_EQ(fixed_layout_fault(c.line), c.fault);
  }
}

TEST(ReadRmcLayout, AcceptsTheTwoLayoutsOnly) {
  // Starts as fields so that reading "fixed" has to change it; the second call then has to change
  // it back.
  rmc_layout layout = rmc_layout::fields;
  std::string error;
  EXPECT_TRUE(read_rmc_layout("fixed", layout, error));
  EXPECT_EQ(layout, rmc_layout::fixed);
  EXPECT_TRUE(read_rmc_layout("fields", layout, error));
  EXPECT_EQ(layout, rmc_layout::fields);
  // "Fields" is here because the match is case-sensitive, and the empty word because it must not
  // fall back to a default.
  for (const char* bad : {"", "Fields", "comma"}) {
    EXPECT_FALSE(read_rmc_layout(bad, layout, error));
    EXPECT_EQ(error, "expected fixed or fields");
  }
}

}  // namespace
