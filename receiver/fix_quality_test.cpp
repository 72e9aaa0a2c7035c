// GGA and GSA read for the fix's quality, and what a receiver's run of
// sentences tells of it.
#include "fix_quality.h"

#include "nmea/sentence.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One sentence and the reading expected of it; the GGA and the GSA table both use it.
struct QualityCase {
  const char* legend;
  std::string line;
  std::optional<FixQuality> quality;  // nothing: not read
};

// The arguments follow the order of FixQuality's members, because the braces fill them by
// position.
FixQuality q(std::optional<int> satellites, std::optional<double> hdop, std::optional<int> quality) {
  return {satellites, hdop, quality};
}

// The bodies passed to nmea::frame get a valid frame, so a refusal among them comes from the
// fields and not from the checksum. The wrong-checksum row is the first sentence with *63 in place
// of *62. In the rounding row 0.915 is expected as 0.92, and in the last row the characters before
// the dollar sign must not matter.
const QualityCase gga_cases[] = {
    {"a fix of 4 satellites", "$GPGGA,093234.25,4117.33671,S,17446.63421,E,1,04,0.97,18.3,M,-7.0,M,,*62\r\n",
     q(4, 0.97, 1)},
    {"GN talker, DGPS, twelve satellites", nmea::frame("GNGGA,093234.25,4117.3367,N,17446.6342,E,2,12,0.6,18.3,M,,M,,"),
     q(12, 0.6, 2)},
    {"no fix: quality 0, no satellites, HDOP 99.99", nmea::frame("GPGGA,093234.25,,,,,0,00,99.99,,,,,,"),
     q(0, 99.99, 0)},
    {"empty fields stay unknown", nmea::frame("GPGGA,093234.25,,,,,,,,,,,,,"),
     q(std::nullopt, std::nullopt, std::nullopt)},
    {"an HDOP of three decimals kept to hundredths", nmea::frame("GPGGA,1,2,N,3,E,1,09,0.915,1,M,1,M,,"),
     q(9, 0.92, 1)},
    {"a wrong checksum", "$GPGGA,093234.25,4117.33671,S,17446.63421,E,1,04,0.97,18.3,M,-7.0,M,,*63\r\n", std::nullopt},
    {"no checksum, which the default refuses", "$GPGGA,093234.25,4117.33671,S,17446.63421,E,1,04,0.97,18.3,M,-7.0,M,,",
     std::nullopt},
    {"cut short before the HDOP", nmea::frame("GPGGA,093234.25,4117.33671,S,17446.63421,E,1,04"), std::nullopt},
    {"a letter for the satellites", nmea::frame("GPGGA,1,2,N,3,E,1,x4,0.97,1,M,1,M,,"), std::nullopt},
    {"a negative HDOP", nmea::frame("GPGGA,1,2,N,3,E,1,04,-0.97,1,M,1,M,,"), std::nullopt},
    {"an RMC sentence", "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*50\r\n", std::nullopt},
    {"noise before the sentence", "\x01zz$GPGGA,093234.25,4117.33671,S,17446.63421,E,1,04,0.97,18.3,M,-7.0,M,,*62",
     q(4, 0.97, 1)},
};

// The accepted rows leave the quality unknown, since GSA carries none. The HDOP is the second of
// the three dilutions, so 1.2,0.8,0.9 must give 0.8. The row with a system number has one field
// more at the end, which must not shift the others.
const QualityCase gsa_cases[] = {
    {"four used, 3D", "$GPGSA,A,3,03,14,22,31,,,,,,,,,1.84,0.97,1.56*07\r\n", q(4, 0.97, std::nullopt)},
    {"twelve used", nmea::frame("GPGSA,A,3,01,02,03,04,05,06,07,08,09,10,11,12,1.2,0.8,0.9"), q(12, 0.8, std::nullopt)},
    {"no fix", nmea::frame("GPGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99"), q(0, 99.99, std::nullopt)},
    {"NMEA 4.1: the system's number after VDOP", nmea::frame("GNGSA,A,3,05,07,,,,,,,,,,,1.5,1.1,1.0,1"),
     q(2, 1.1, std::nullopt)},
    {"a satellite that is not a number", nmea::frame("GPGSA,A,3,0x,14,,,,,,,,,,,1.84,0.97,1.56"), std::nullopt},
    {"without the slots", nmea::frame("GPGSA,A,3,03,14"), std::nullopt},
};

// A failed ASSERT_EQ leaves only this function, so the calling loop still goes on to its next
// case. Once it passes, both sides hold a value or neither does, which makes the dereferences
// below valid.
void expectSame(const std::optional<FixQuality>& got, const std::optional<FixQuality>& want) {
  ASSERT_EQ(got.has_value(), want.has_value());
  if (!want) return;
  EXPECT_EQ(got->satellites, want->satellites);
  // Exact comparison works here: the decoder divides a whole number of hundredths by 100, and 97 /
  // 100.0 is the same double as the literal 0.97.
  EXPECT_EQ(got->hdop, want->hdop);
  EXPECT_EQ(got->quality, want->quality);
}

TEST(FixQuality, Gga) {
  for (const QualityCase& c : gga_cases) {
    // Adds the legend to failures reported inside expectSame, whose own lines would not tell which
    // case failed.
    SCOPED_TRACE(c.legend);
    expectSame(decodeGga(c.line), c.quality);
  }
}

TEST(FixQuality, Gsa) {
  for (const QualityCase& c : gsa_cases) {
    SCOPED_TRACE(c.legend);
    expectSame(decodeGsa(c.line), c.quality);
  }
}

// The same sentence stands in gga_cases as refused under the default, so only the second argument
// makes the difference.
TEST(FixQuality, WithoutChecksumWhenOptional) {
  const std::string line = "$GPGGA,093234.25,4117.33671,S,17446.63421,E,1,04,0.97,18.3,M,-7.0,M,,";
  expectSame(decodeGga(line, RmcChecksum::optional), q(4, 0.97, 1));
}

// `after` is what the tracker holds once all the lines are taken, not after each one.
struct RunCase {
  const char* legend;
  std::vector<std::string> lines;
  FixQuality after;
};

// In the second row GGA's 9 satellites stay although the GSA lists 3, while the HDOP moves from
// 0.90 to 0.8. In the third the first run gives 3 + 2 = 5, the RMC line ends it, and the second
// gives 4 + 1 = 5; without that break the sum would reach 10. In the fourth the refused GGA's 2
// satellites and HDOP of 25.0 must not show.
const RunCase run_cases[] = {
    {"nothing yet", {}, q(std::nullopt, std::nullopt, std::nullopt)},
    {"GGA then GSA: GGA's satellites, GSA's HDOP",
     {nmea::frame("GPGGA,1,2,N,3,E,1,09,0.90,1,M,1,M,,"), nmea::frame("GPGSA,A,3,01,02,03,,,,,,,,,,1.5,0.8,1.0")},
     q(9, 0.8, 1)},
    {"GSA alone: the satellites of one run add up (GN: one GSA a system)",
     {nmea::frame("GNGSA,A,3,01,02,03,,,,,,,,,,1.5,0.8,1.0"), nmea::frame("GNGSA,A,3,65,72,,,,,,,,,,,1.5,0.8,1.0"),
      "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*50\r\n",
      nmea::frame("GNGSA,A,3,01,02,03,04,,,,,,,,,1.5,0.7,1.0"), nmea::frame("GNGSA,A,3,65,,,,,,,,,,,,1.5,0.7,1.0")},
     q(5, 0.7, std::nullopt)},
    {"a broken line changes nothing",
     {nmea::frame("GPGGA,1,2,N,3,E,1,09,0.90,1,M,1,M,,"), "$GPGGA,1,2,N,3,E,1,02,25.0,1,M,1,M,,*00"},
     q(9, 0.9, 1)},
    {"the fix lost",
     {nmea::frame("GPGGA,1,2,N,3,E,1,09,0.90,1,M,1,M,,"), nmea::frame("GPGGA,1,,,,,0,00,99.99,,,,,,")},
     q(0, 99.99, 0)},
};

TEST(FixQuality, Runs) {
  for (const RunCase& c : run_cases) {
    SCOPED_TRACE(c.legend);
    // A fresh tracker for each case: a GGA seen once is never forgotten, and would keep later
    // cases from taking satellites from GSA.
    QualityTracker tracker;
    for (const std::string& line : c.lines) tracker.take(line);
    expectSame(tracker.now(), c.after);
  }
}

TEST(FixQuality, TakeSaysWhetherAnythingChanged) {
  QualityTracker tracker;
  const std::string gga = nmea::frame("GPGGA,1,2,N,3,E,1,09,0.90,1,M,1,M,,");
  EXPECT_TRUE(tracker.take(gga));
  // The sentence is decoded and stored again, but the result compares equal to what was known.
  EXPECT_FALSE(tracker.take(gga));
  EXPECT_FALSE(tracker.take("$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*50\r\n"));
  // Only the satellites differ, 9 against 8, and that is enough to count as a change.
  EXPECT_TRUE(tracker.take(nmea::frame("GPGGA,1,2,N,3,E,1,08,0.90,1,M,1,M,,")));
}

}  // namespace
