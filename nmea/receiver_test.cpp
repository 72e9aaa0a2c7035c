// A receiver's sentences. Expected lines are written out in full, their
// checksums worked out apart from the code under test.
#include "nmea/receiver.h"
#include "nmea/rmc.h"
#include "nmea/sentence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using nmea::SentenceType;

// The burst follows the order of the types it is given, so this order is also the order of the
// lines in the expected texts below.
const std::vector<SentenceType> all_types = {SentenceType::gga, SentenceType::gsa, SentenceType::gsv, SentenceType::rmc,
                                             SentenceType::vtg};

constexpr std::time_t wellington_morning = 1722850354;  // 2024-08-05T09:32:34Z

// A fix in the south and east, so both signs of a coordinate occur. The tests start from it and
// change only what they are about. The latitude's 0.2889452 degrees are 17.336712 minutes, hence
// 4117.33671,S at five decimals.
nmea::ReceiverFix wellington() {
  nmea::ReceiverFix f;
  f.utc = wellington_morning;
  f.millisecond = 250;
  f.latitude = -41.2889452;
  f.longitude = 174.7772368;
  f.speed = 12.3456;
  f.course = 5.5;
  f.altitude = 18.25;
  f.geoid = -7.0;
  f.pdop = 1.84;
  f.hdop = 0.97;
  f.vdop = 1.56;
  // Four satellites are used and the fifth is only in view. That one is left out of the GSA list
  // and the GGA count, and its signal of 0 prints as an empty field in GSV.
  f.satellites = {{"GP", 3, 71, 45, 44, true},
                  {"GP", 14, 52, 301, 41, true},
                  {"GP", 22, 33, 118, 38, true},
                  {"GP", 31, 17, 206, 32, true},
                  {"GP", 9, 4, 12, 0, false}};
  return f;
}

// Comparing one string checks the number of lines, their order and their line ends at once.
std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l;
  return all;
}

TEST(ReceiverFields, TimeIsCutAndPositionsRoundWithTheirCarry) {
  struct time_case {
    int millisecond, decimals;
    const char* text;
  };
  // Cutting keeps a time from running ahead: 999 ms at two decimals stays .99, where rounding
  // would carry into the next second. The 7 ms case shows that leading zeros are kept.
  const time_case times[] = {
      {250, 0, "093234"}, {250, 1, "093234.2"}, {999, 2, "093234.99"}, {7, 3, "093234.007"}, {0, 2, "093234.00"},
  };
  for (const auto& c : times)
    EXPECT_EQ(nmea::timeField(wellington_morning, c.millisecond, c.decimals), c.text) << c.text;
  EXPECT_EQ(nmea::dateField(wellington_morning), "050824");

  struct angle_case {
    const char* legend;
    bool latitude;
    double degrees;
    int decimals;
    const char* text;
  };
  // The carry cases go wrong if the minutes are rounded after the degrees are split off: 59.999996
  // minutes at five decimals round to 60.00000, which must print as 1100.00000 and not as
  // 1060.00000.
  const angle_case angles[] = {
      {"north, five decimals", true, 35.6812, 5, "3540.87200,N"},
      {"south, four decimals", true, -33.8688, 4, "3352.1280,S"},
      {"west, five decimals", false, -122.326394, 5, "12219.58364,W"},
      {"east, eight decimals", false, 8.56526501, 8, "00833.91590060,E"},
      {"one decimal, rounded half up", true, 0.0075, 1, "0000.5,N"},
      {"59.99999 minutes round up into the next degree", true, 10 + 59.999996 / 60, 5, "1100.00000,N"},
      {"same carry to the west", false, -(99 + 59.96 / 60), 1, "10000.0,W"},
      {"the ends of the ranges", false, -180, 3, "18000.000,W"},
      {"the pole", true, 90, 2, "9000.00,N"},
  };
  for (const auto& c : angles)
    EXPECT_EQ(c.latitude ? nmea::latitudeFields(c.degrees, c.decimals) : nmea::longitudeFields(c.degrees, c.decimals),
              c.text)
        << c.legend;

  struct DecimalCase {
    double value;
    int decimals, width;
    const char* text;
  };
  // The width counts the whole text with its point, so 3.14159 at one decimal and width 5 is
  // 003.1, and a longer number is not cut. The tie 2.25 goes up to 2.3, where printf's usual
  // rounding to even gives 2.2.
  const DecimalCase decimals[] = {
      {19.4384, 3, 0, "19.438"}, {0.0044, 3, 0, "0.004"},  {3.14159, 1, 5, "003.1"}, {2.25, 1, 0, "2.3"},
      {7.9, 0, 3, "008"},        {999.96, 1, 0, "1000.0"}, {0, 2, 0, "0.00"},        {123.4, 1, 3, "123.4"},
  };
  for (const auto& c : decimals)
    EXPECT_EQ(nmea::decimalField(c.value, c.decimals, c.width), c.text)
        << c.value << " with " << c.decimals << " decimals, width " << c.width;
}

// The speed in km/h comes from the unrounded knots: 12.3456 times 1.852 is 22.864, whereas the
// printed 12.346 would give 22.865. Five satellites need two GSV sentences, as one holds four, and
// GSA pads its four used ones with empty fields to twelve.
TEST(ReceiverSentences, BurstOfAFix) {
  EXPECT_EQ(joined(nmea::receiverBurst(wellington(), {}, all_types)),
            "$GPGGA,093234.25,4117.33671,S,17446.63421,E,1,04,0.97,18.3,M,-7.0,M,,*62\r\n"
            "$GPGSA,A,3,03,14,22,31,,,,,,,,,1.84,0.97,1.56*07\r\n"
            "$GPGSV,2,1,05,03,71,045,44,14,52,301,41,22,33,118,38,31,17,206,32*7C\r\n"
            "$GPGSV,2,2,05,09,04,012,*42\r\n"
            "$GPRMC,093234.25,A,4117.33671,S,17446.63421,E,12.346,5.50,050824,,,A*43\r\n"
            "$GPVTG,5.50,T,,M,12.346,N,22.864,K,A*35\r\n");
}

// The types are asked for in another order than in all_types, and the burst must keep it. The
// speed width applies to knots and km/h alike, giving 012.3 and 022.9.
TEST(ReceiverSentences, LayoutAndOrderAsTold) {
  nmea::ReceiverFix f = wellington();
  f.course = 359.996;  // rounds to 0.00, not 360.00
  nmea::ReceiverLayout layout;
  layout.talker = "GN";
  layout.time_decimals = 3;
  layout.minute_decimals = 4;
  layout.speed_decimals = 1;
  layout.speed_width = 5;
  EXPECT_EQ(joined(nmea::receiverBurst(f, layout, {SentenceType::rmc, SentenceType::vtg, SentenceType::gga})),
            "$GNRMC,093234.250,A,4117.3367,S,17446.6342,E,012.3,0.00,050824,,,A*5F\r\n"
            "$GNVTG,0.00,T,,M,012.3,N,022.9,K,A*2A\r\n"
            "$GNGGA,093234.250,4117.3367,S,17446.6342,E,1,04,0.97,18.3,M,-7.0,M,,*4C\r\n");
}

// Time and date stay, as does the GSV list of satellites in view, which does not depend on a
// position. Quality 0, mode 1, status V and mode N mark the missing fix, and the dilutions read
// 99.99.
TEST(ReceiverSentences, NoFixLeavesItsFieldsEmpty) {
  nmea::ReceiverFix f = wellington();
  f.valid = false;
  // The used flags are inputs of their own beside valid, so the test clears both.
  for (auto& s : f.satellites) s.used = false;
  EXPECT_EQ(joined(nmea::receiverBurst(f, {}, all_types)),
            "$GPGGA,093234.25,,,,,0,00,99.99,,,,,,*6E\r\n"
            "$GPGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99*30\r\n"
            "$GPGSV,2,1,05,03,71,045,44,14,52,301,41,22,33,118,38,31,17,206,32*7C\r\n"
            "$GPGSV,2,2,05,09,04,012,*42\r\n"
            "$GPRMC,093234.25,V,,,,,,,050824,,,N*7E\r\n"
            "$GPVTG,,,,,,,,,N*30\r\n");
}

// The GP satellites stand on either side of the GL one, so they must be gathered by system and not
// just split where the system changes. Each GSA repeats the same dilutions under the layout's
// talker.
TEST(ReceiverSentences, SeveralSystemsGiveAGsaEachAndGsvInTheirOwnTalker) {
  nmea::ReceiverFix f = wellington();
  f.satellites = {{"GP", 3, 71, 45, 44, true}, {"GL", 72, 40, 200, 39, true}, {"GP", 14, 52, 301, 41, true}};
  nmea::ReceiverLayout layout;
  layout.talker = "GN";
  EXPECT_EQ(joined(nmea::gsaSentences(f, layout)),
            "$GNGSA,A,3,03,14,,,,,,,,,,,1.84,0.97,1.56*1B\r\n"
            "$GNGSA,A,3,72,,,,,,,,,,,,1.84,0.97,1.56*18\r\n");
  EXPECT_EQ(joined(nmea::gsvSentences(f, layout)),
            "$GPGSV,1,1,02,03,71,045,44,14,52,301,41*7A\r\n"
            "$GLGSV,1,1,01,72,40,200,39*5D\r\n");

  // With nothing in view there is still one GSV sentence, with a total of 00.
  f.satellites.clear();
  EXPECT_EQ(joined(nmea::gsvSentences(f, {})), "$GPGSV,1,1,00*79\r\n");
}

// What a comma reader finds in the RMC of every layout: the position to the
// last printed digit, south and west negative.
TEST(ReceiverSentences, RmcReadsBackToThePositionInEveryLayout) {
  // Each quadrant occurs. The tiny negative pair prints as zero but must keep S and W, and the
  // pair just below 90 and 180 rounds up to those limits at up to four decimals, which the reader
  // must still accept.
  const double positions[][2] = {
      {35.6812345, 139.7671234},  {-33.8688197, -70.6482594}, {47.6062095, -122.3320708},
      {-41.2889452, 174.7772368}, {-0.0000001, -0.0000001},   {89.9999999, 179.9999999},
  };
  // The remainders vary the other two settings along with the minutes: time runs through 0 to 3
  // decimals and speed through 0 to 6.
  for (int decimals = 1; decimals <= 8; ++decimals) {
    for (const auto& p : positions) {
      nmea::ReceiverFix f = wellington();
      f.latitude = p[0];
      f.longitude = p[1];
      nmea::ReceiverLayout layout;
      layout.minute_decimals = decimals;
      layout.time_decimals = decimals % 4;
      layout.speed_decimals = decimals % 7;
      std::string line = nmea::rmcSentence(f, layout);
      SCOPED_TRACE(line);
      nmea::RmcReading r = nmea::parseRmc(line);
      ASSERT_EQ(r.kind, nmea::RmcReading::sentence) << r.reason;
      // Beyond five decimals the reader rounds again, to its own units.
      double half_digit = 0.5 * std::pow(10.0, -decimals) / 60 + (decimals > 5 ? 0.5e-5 / 60 : 0);
      // The reading holds magnitudes in whole units, so the sign has to come back from the
      // hemisphere letter. The tolerance is half the last printed digit of a minute, divided by 60
      // to get degrees.
      double latitude = (r.value.north_south == 'S' ? -1 : 1) * r.value.latitude / double(nmea::units_per_degree);
      double longitude = (r.value.east_west == 'W' ? -1 : 1) * r.value.longitude / double(nmea::units_per_degree);
      EXPECT_NEAR(latitude, p[0], half_digit + 1e-12);
      EXPECT_NEAR(longitude, p[1], half_digit + 1e-12);
      EXPECT_EQ(r.value.north_south, p[0] < 0 ? 'S' : 'N');
      EXPECT_EQ(r.value.east_west, p[1] < 0 ? 'W' : 'E');
      // The reader keeps hundredths of a knot, so more than two printed decimals do not tighten
      // the tolerance: 12.346 is read as 12.35, which is within 0.005 of 12.3456.
      EXPECT_NEAR(r.value.speed / 100.0, 12.3456, 0.5 * std::pow(10.0, -std::min(decimals % 7, 2)) + 1e-9);
    }
  }
}

}  // namespace
