// The decoder by commas, and the check of a line against the fixed layout.
#include "rmc.h"

#include "nmea/sentence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

namespace {

// Up to the end of the course its commas stand where the fixed layout wants them. The row that
// takes sample.substr(17) starts at the status letter: no "$", but the checksum is still there.
const std::string sample = "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*50\r\n";

struct FieldsCase {
  const char* legend;
  std::string line;
  std::optional<RmcFix> fix;  // nothing: an invalid line
};

RmcFix fix(char state, const char* latitude, const char* longitude, const char* course, double north, double east,
           double angle) {
  return RmcFix{state, latitude, longitude, course, north, east, angle};
}

// Values worked out by hand: degrees + minutes / 60 with every digit sent;
// S and W negative.
const FieldsCase fields_cases[] = {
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
    // Real receivers' lines, as recorded in the device logs of the gpsd
    // project's regression tests (test/daemon/*.log, BSD terms).
    {"Quectel L76K: GN talker, time hhmmss.sss, west",
     "$GNRMC,055234.000,A,4739.71890,N,12219.58362,W,0.00,286.35,050826,,,A,V*13\r\n",
     fix('A', "4739.71890", "12219.58362", "286.35", 47.661981666666667, -122.32639366666667, 286.35)},
    {"Quectel: six decimals of minutes, every one kept, south, course of one decimal",
     "$GPRMC,022021.00,A,3644.759368,S,17444.072860,E,0.0,301.9,071020,18.3,E,A,V*6E",
     fix('A', "3644.759368", "17444.072860", "301.9", -36.745989466666667, 174.73454766666667, 301.9)},
    {"u-blox: eight decimals of minutes, a course of three",
     "$GNRMC,101010.00,A,3539.12345678,N,13945.67890123,E,0.012,123.456,201226,,,A*4E",
     fix('A', "3539.12345678", "13945.67890123", "123.456", 35.652057613, 139.7613150205, 123.456)},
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

// Runs with the default checksum rule, so rows without a "*" (the empty line, the line cut off,
// the head cut inside the course) are refused by lacksChecksum before nmea::parseRmc sees them.
// The tail of the sample has no "$", but its "*50" gets it past that check, so its refusal has to
// come later.
TEST(DecodeRmcFields, TableOfLines) {
  for (const auto& c : fields_cases) {
    SCOPED_TRACE(c.legend);
    std::optional<RmcFix> got = decodeRmcFields(c.line);
    ASSERT_EQ(got.has_value(), c.fix.has_value());
    if (!got) continue;
    EXPECT_EQ(got->state, c.fix->state);
    EXPECT_EQ(got->latitude_text, c.fix->latitude_text);
    EXPECT_EQ(got->longitude_text, c.fix->longitude_text);
    EXPECT_EQ(got->course_text, c.fix->course_text);
    // Passes within four units in the last place, so these rows do not prove exact rounding; the
    // test against exactlyRounded does that on printed text.
    EXPECT_DOUBLE_EQ(got->north, c.fix->north);
    EXPECT_DOUBLE_EQ(got->east, c.fix->east);
    EXPECT_DOUBLE_EQ(got->angle, c.fix->angle);
    // -0.0 equals 0.0, so the comparisons above would pass it; the sign bit shows that degrees()
    // leaves a zero count unnegated for S and W.
    EXPECT_FALSE(std::signbit(got->north) && got->north == 0);
    EXPECT_FALSE(std::signbit(got->east) && got->east == 0);
  }
}

// What rmc.checksum lets through, line by line.
TEST(DecodeRmcFields, TakesASentenceWithoutChecksumOnlyWhenAskedTo) {
  // The two flags are the outcomes wanted under each rule. Optional forgives only a missing "*":
  // one followed by a wrong value, one digit or none is refused under both rules, and so is a line
  // cut before the date.
  const struct {
    const char* legend;
    std::string line;
    bool required, optional;  // decoded with the key so
  } cases[] = {
      {"checksum present and right", sample, true, true},
      {"checksum in lower case", "$GNRMC,101010.00,A,3539.12345678,N,13945.67890123,E,0.012,123.456,201226,,,A*4e",
       true, true},
      {"checksum absent", "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A\r\n", false, true},
      {"checksum wrong", "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*51\r\n", false, false},
      {"checksum of one digit", "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*5\r\n", false,
       false},
      {"a star and no digits", "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*\r\n", false,
       false},
      {"cut after the date", "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226", false, true},
      {"cut after the date, with its comma", "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,", false,
       true},
      {"cut inside the course", "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.4", false, false},
      {"cut before the date", "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45", false, false},
      {"a star of the line noise before the sentence",
       "*$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legend);
    EXPECT_EQ(decodeRmcFields(c.line).has_value(), c.required) << "by default";
    EXPECT_EQ(decodeRmcFields(c.line, RmcChecksum::required).has_value(), c.required);
    EXPECT_EQ(decodeRmcFields(c.line, RmcChecksum::optional).has_value(), c.optional);
    // A line that only the optional rule takes must be one that lacksChecksum reports. In the last
    // row the star at column 0 does not count, as the search starts at the last "$". The reverse
    // does not hold: the line cut inside the course lacks a checksum too, yet both rules refuse
    // it.
    if (c.optional && !c.required) {
      EXPECT_TRUE(lacksChecksum(c.line));
    }
  }
}

// The oracle: degrees + minutes / 60 from a field's digits by long division
// of its text, to well past the last digit, rounded to six decimals by the
// digits alone, an exact half to even as printf rounds one it holds. `tie`
// says whether it was an exact half.
std::string exactlyRounded(const std::string& field, bool negative, bool* tie) {
  // Minutes are the two digits before the point and the digits after it, whatever the width of the
  // degrees: "3539.12345" gives degrees "35" and minutes "3912345".
  const std::size_t point = field.find('.');
  const std::size_t whole = point == std::string::npos ? field.size() : point;
  std::string degrees = field.substr(0, whole - 2);
  // The minutes' digits: tens, units, then the decimals.
  std::string minutes = field.substr(whole - 2, 2) + (point == std::string::npos ? "" : field.substr(point + 1));
  // Zeros at the end do not change the value; they let the division run on far past the last digit
  // sent, to 58 decimals of a degree.
  minutes.resize(60, '0');
  // Quotient digit i has the place value of minutes digit i; below 60
  // minutes the first two are 0, the rest are the decimals of a degree.
  std::string decimals;
  int remainder = 0;
  // One digit at a time, the remainder carried. For 39.12345 minutes the steps after the first two
  // divide 391, 312, 123, 34, 345, 450 and 300 by 60, which gives 6, 5, 2, 0, 5, 7, 5 and
  // remainder 0: 0.6520575 of a degree.
  for (std::size_t i = 0; i < minutes.size(); ++i) {
    remainder = remainder * 10 + (minutes[i] - '0');
    if (i >= 2) decimals += static_cast<char>('0' + remainder / 60);
    remainder %= 60;
  }
  const std::string kept = decimals.substr(0, 6), rest = decimals.substr(6);
  // The search starts at the second digit, as the first is judged by itself; the remainder must be
  // 0 as well, or the quotient goes on beyond the digits worked out.
  const bool rest_zero = rest.find_first_not_of('0', 1) == std::string::npos && remainder == 0;
  *tie = rest[0] == '5' && rest_zero;
  // Up when above a half, or at an exact half whose last kept digit is odd: 652057 followed by 5
  // becomes 652058, while 000000 followed by 5 stays.
  bool up = rest[0] > '5' || (rest[0] == '5' && !rest_zero) || (*tie && (kept.back() - '0') % 2 == 1);
  std::string digits = degrees + kept;
  // Adds one from the last digit leftwards for as long as nines turn to 0. For "17959.99999999"
  // the digits 179999999 become 180000000, the carry passing from the decimals into the degrees.
  for (std::size_t i = digits.size(); up && i-- > 0;) {
    up = digits[i] == '9';
    digits[i] = up ? '0' : static_cast<char>(digits[i] + 1);
  }
  if (up) digits.insert(digits.begin(), '1');
  std::string text = digits.substr(0, digits.size() - 6);
  // Drops the zeros that pad the degrees, as "%lf" prints none, but leaves one digit, so "000"
  // becomes "0".
  text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
  text += "." + digits.substr(digits.size() - 6);
  // The sign follows the field and not the rounded digits: printf gives "-0.000000" for a tiny
  // negative value, while a field of nothing but zeros has no sign, as in degrees().
  const bool zero = field.find_first_not_of("0.") == std::string::npos;
  return (negative && !zero ? "-" : "") + text;
}

std::string printed(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%lf", value);
  return text;
}

// The checksum covers the characters between "$" and "*", neither included. It has to be right,
// since the random test decodes with the default rule, which refuses a wrong checksum as well as a
// missing one.
std::string sentence(const std::string& latitude, char ns, const std::string& longitude, char ew) {
  const std::string body =
      "GPRMC,085120.00,A," + latitude + "," + ns + "," + longitude + "," + ew + ",0.12,123.45,201226,,,A";
  return "$" + body + "*" + nmea::checksum(body) + "\r\n";
}

// The random test takes exactlyRounded as its measure, so its ties, carry and sign are held here
// against values worked out apart from it.
TEST(DecodeRmcFields, OracleFindsTheRoundingItself) {
  bool tie = false;
  EXPECT_EQ(exactlyRounded("3539.12345", false, &tie), "35.652058");  // 35.6520575: a half, to even
  EXPECT_TRUE(tie);
  EXPECT_EQ(exactlyRounded("00000.00003", true, &tie), "-0.000000");  // 0.0000005: a half, to even
  EXPECT_TRUE(tie);
  EXPECT_EQ(exactlyRounded("3644.759368", true, &tie), "-36.745989");  // ...9894666
  EXPECT_FALSE(tie);
  EXPECT_EQ(exactlyRounded("17959.99999999", false, &tie), "180.000000");
  EXPECT_EQ(exactlyRounded("0000.0000", true, &tie), "0.000000");
}

// Every digit a receiver sends counts: over random positions of six to
// eight decimals of minutes, "%lf" prints the exact value rounded.
TEST(DecodeRmcFields, PrintsTheExactValueRoundedForEveryDigitSent) {
  std::mt19937 random(20261221);
  int ties = 0;
  for (int n = 0; n < 100000; ++n) {
    const int decimals = 6 + n % 3;
    // The degrees stay below most_degrees and the minutes below 60, so no position lies beyond 90
    // or 180 and every line must decode; the pole and the antimeridian are rows of the table
    // above.
    auto field = [&](int degree_width, int most_degrees) {
      char text[32];
      const int degrees = static_cast<int>(random() % static_cast<unsigned>(most_degrees));
      std::snprintf(text, sizeof text, "%0*d%02u.", degree_width, degrees, static_cast<unsigned>(random() % 60));
      std::string f = text;
      for (int i = 0; i < decimals; ++i) f += static_cast<char>('0' + random() % 10);
      return f;
    };
    const std::string latitude = field(2, 90), longitude = field(3, 180);
    const char ns = random() % 2 ? 'S' : 'N', ew = random() % 2 ? 'W' : 'E';
    const std::optional<RmcFix> fix = decodeRmcFields(sentence(latitude, ns, longitude, ew));
    ASSERT_TRUE(fix) << latitude << " " << longitude;
    bool lat_tie = false, lon_tie = false;
    // Text against text, as a tolerance would hide a wrong last digit; ASSERT ends the test at the
    // first bad position.
    ASSERT_EQ(printed(fix->north), exactlyRounded(latitude, ns == 'S', &lat_tie)) << latitude << " " << ns;
    ASSERT_EQ(printed(fix->east), exactlyRounded(longitude, ew == 'W', &lon_tie)) << longitude << " " << ew;
    ties += lat_tie + lon_tie;
  }
  // With six decimals of minutes one field in 60 is a half: its count of millionths of a minute
  // leaves 30 when divided by 60, as 0.000030 minutes are 0.0000005 degrees. With seven decimals
  // it is one in 600, with eight one in 6000, so about 1200 are expected among the 200000 fields.
  EXPECT_GT(ties, 100) << "the halves were not tried";
}

// Commas are checked from left to right before the hemisphere letters, and S before W. A line that
// ends too early counts as missing a comma: the one ending at the course has columns 0 to 56, so
// column 57 is past its end.
TEST(FixedLayoutFault, NamesTheFirstFault) {
  struct fault_case {
    const char* legend;
    std::string line;
    const char* fault;
  };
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
    EXPECT_EQ(fixedLayoutFault(c.line), c.fault);
  }
}

}  // namespace
