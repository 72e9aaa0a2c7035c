#include "rmc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct RmcCase {
  const char* legend;
  std::string line;
  char state;
  const char* latitude_text;
  const char* longitude_text;
  const char* course_text;
  double north, east, angle;
};

const std::string sample = "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*50\r\n";

// Expected values are worked out by hand from the slices each row gives.
const RmcCase rmc_cases[] = {
    {"valid sentence in the receiver's layout", sample, 'A', "3539.12345", "13945.67890", "123.45", 35.6520575,
     139.761315, 123.45},
    {"southern and western hemisphere: letters not read",
     "$GPRMC,085120.00,A,3539.12345,S,13945.67890,W,0.12,123.45,201226,,,A*5F\r\n", 'A', "3539.12345", "13945.67890",
     "123.45", 35.6520575, 139.761315, 123.45},
    {"course of five characters: whole slice '45.', hundredths '2,'",
     "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,45.12,201226,,,A*63\r\n", 'A', "3539.12345", "13945.67890",
     "45.12,", 35.6520575, 139.761315, 45.02},
    {"four decimals of latitude minutes shift every later column, undetected",
     "$GPRMC,085120.00,A,3539.1234,N,13945.6789,E,0.12,123.45,201226,,,A*55\r\n", 'A', "3539.1234,", "3945.6789,E",
     "3.45,2",
     35.650205666666665,  // 35 + (39 + 1234e-5) / 60: the fraction slice is "1234,"
     394.0834648333333,   // "394" + ("5." + "789,E" / 100000) / 60
     3.0},                // "3.4" and ",2", which has no digits
    {"status V decoded all the same", "$GPRMC,085120.00,V,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,N*47\r\n",
     'V', "3539.12345", "13945.67890", "123.45", 35.6520575, 139.761315, 123.45},
    {"blanks and signs inside slices are read as strtol reads them",
     "$GPRMC,085120.00,A,-539.12345,N, 1945.67890,E,0.12,+23.-5,201226,,,A*00\r\n", 'A', "-539.12345", " 1945.67890",
     "+23.-5",
     -4.3479425,  // -5 + (39 + 0.12345) / 60
     19.761315,   // " 19" + ...
     22.95},      // "+23" - 5 / 100
    {"empty line", "", '\0', "", "", "", 0, 0, 0},
    {"line of 17 characters: no status column", "$GPRMC,085120.00,", '\0', "", "", "", 0, 0, 0},
    {"line of 18 characters: status only", "$GPRMC,085120.00,A", 'A', "", "", "", 0, 0, 0},
    {"line ends inside the latitude: the newline stops the fraction digits", "$GPRMC,085120.00,A,3539.1\n", 'A',
     "3539.1\n", "", "", 35.650000166666665, 0, 0},
    {"line ends inside the longitude fraction with CR LF", "$GPRMC,085120.00,A,3539.12345,N,13945.6\r\n", 'A',
     "3539.12345", "13945.6\r\n", "", 35.6520575, 139.750001, 0},
    {"line ends inside the course's whole degrees", "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,12\n", 'A',
     "3539.12345", "13945.67890", "12\n", 35.6520575, 139.761315, 12.0},
    // Layouts that real receivers send, read at the fixed columns all the same.
    {"receiver layout with three-decimal time: every column shifted by one",
     "$GNRMC,101530.000,A,3541.23450,N,13946.11220,E,0.00,123.45,201226,,,A,V*07", ',', ",3541.2345", ",13946.1122",
     ",123.4",
     0.9,                 // ",3" gives 0, "54" minutes, ".2345" no digits
     1.5666666666666667,  // ",13" gives 0, "94" minutes, ".1122" no digits
     0.0},
    {"receiver without a fix: empty fields", "$GPRMC,114003.00,V,,,,,,,201226,,,N*7A", 'V', ",,,,,,2012", ",,N*7A", "",
     0, 0, 0},
    {"receiver at cold boot: garbled, truncated sentence", "$GPRMC,000521.03,A,3540.1175,N,4,02.3*05", 'A',
     "3540.1175,", ",02.3*05", "",
     35.6668625,             // 35 + (40 + 1175e-5) / 60
     8.333333333333333e-07,  // only the fraction slice "05" has digits
     0},
};

TEST(DecodeRmc, TableOfLines) {
  for (const auto& c : rmc_cases) {
    SCOPED_TRACE(c.legend);
    RmcFix fix = decodeRmc(c.line);
    EXPECT_EQ(fix.state, c.state);
    EXPECT_EQ(fix.latitude_text, c.latitude_text);
    EXPECT_EQ(fix.longitude_text, c.longitude_text);
    EXPECT_EQ(fix.course_text, c.course_text);
    EXPECT_DOUBLE_EQ(fix.north, c.north);
    EXPECT_DOUBLE_EQ(fix.east, c.east);
    EXPECT_DOUBLE_EQ(fix.angle, c.angle);
  }
}

TEST(DecodeRmc, PrintsWithSixDecimals) {
  RmcFix fix = decodeRmc(sample);
  char printed[64];
  std::snprintf(printed, sizeof printed, "%lf %lf %lf", fix.north, fix.east, fix.angle);
  EXPECT_STREQ(printed, "35.652057 139.761315 123.450000");
}

// Components read each line into one buffer; what a longer, earlier line
// left behind the shorter line's end must not be decoded.
TEST(DecodeRmc, LongerLineLeftInBufferIsNotRead) {
  char buffer[256];
  std::strcpy(buffer, sample.c_str());
  EXPECT_EQ(decodeRmc(std::string_view(buffer, std::strlen(buffer))).state, 'A');
  std::memcpy(buffer, "$GPRMC,085121.00,A,3539.1\n", 27);  // with its terminating zero
  RmcFix fix = decodeRmc(std::string_view(buffer, std::strlen(buffer)));
  EXPECT_EQ(fix.state, 'A');
  EXPECT_EQ(fix.latitude_text, "3539.1\n");
  EXPECT_EQ(fix.longitude_text, "");
  EXPECT_EQ(fix.course_text, "");
  EXPECT_DOUBLE_EQ(fix.north, 35.650000166666665);
  EXPECT_EQ(fix.east, 0.0);
  EXPECT_EQ(fix.angle, 0.0);
}

// Every prefix of a sentence, each in a block of exactly its size, so that
// AddressSanitizer sees any read past the end. The texts of a prefix are the
// full texts cut at the prefix's end.
TEST(DecodeRmc, EveryPrefixReadsOnlyItsOwnCharacters) {
  const RmcFix full = decodeRmc(sample);
  auto cut = [](const std::string& text, size_t col, size_t end) {
    return end <= col ? std::string() : text.substr(0, end - col);
  };
  for (size_t n = 0; n <= sample.size(); ++n) {
    SCOPED_TRACE("prefix of " + std::to_string(n) + " characters");
    std::unique_ptr<char[]> block(new char[n]);
    std::memcpy(block.get(), sample.data(), n);
    RmcFix fix = decodeRmc(std::string_view(block.get(), n));
    EXPECT_EQ(fix.state, n > 17 ? 'A' : '\0');
    EXPECT_EQ(fix.latitude_text, cut(full.latitude_text, 19, n));
    EXPECT_EQ(fix.longitude_text, cut(full.longitude_text, 32, n));
    EXPECT_EQ(fix.course_text, cut(full.course_text, 51, n));
    if (n >= 57) {
      EXPECT_EQ(fix.north, full.north);
      EXPECT_EQ(fix.east, full.east);
      EXPECT_EQ(fix.angle, full.angle);
    }
  }
}

}  // namespace
