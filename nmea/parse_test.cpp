// Relayout of the layouts real receivers send. Each input and expected line
// is written out in full, checksums worked out by hand, so that neither side
// is made by the code under test.
#include "nmea/relayout.h"
#include "nmea/rmc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Must stay above converted_cases, which copies it: objects in one source file are initialized in
// the order of their definitions.
const std::string fixed_line = "$GPRMC,071502.00,A,4303.61452,N,14121.22781,E,0.50,271.30,170325,,,A*56\r\n";

// The expected text is the whole output line, with its own checksum and CR LF, so a change in any
// character shows.
struct ConvertedCase {
  const char* legend;
  std::string input;
  std::string expected;
};

// A new layout changes the checksum too. In the second case the third time decimal, a '0' (0x30),
// is cut, so 0x61 ^ 0x30 = 0x51 is expected. Speeds are first rounded to hundredths and then
// fitted into four characters: 9.996 becomes 1000 hundredths, which is no longer below 10 knots
// and gives 10.0.
const ConvertedCase converted_cases[] = {
    {"already in the fixed layout: unchanged", fixed_line, fixed_line},
    {"time hhmmss.sss: every later column shifted by one",
     "$GPRMC,071502.250,A,4303.61452,N,14121.22781,E,0.50,271.30,170325,,,A*61\r\n",
     "$GPRMC,071502.25,A,4303.61452,N,14121.22781,E,0.50,271.30,170325,,,A*51\r\n"},
    {"time hhmmss.sss, four decimals of minutes, course of five characters",
     "$GPRMC,071502.000,A,3441.9012,N,13530.1288,E,0.02,12.75,170325,,,A*51\r\n",
     "$GPRMC,071502.00,A,3441.90120,N,13530.12880,E,0.02,012.75,170325,,,A*51\r\n"},
    {"time hhmmss, speed of five characters, magnetic variation kept",
     "$GPRMC,071502,A,3441.9012,N,13530.1288,E,005.2,054.7,170325,007.4,W*6A\r\n",
     "$GPRMC,071502.00,A,3441.90120,N,13530.12880,E,5.20,054.70,170325,007.4,W*44\r\n"},
    {"speed of three characters, empty course read as 0",
     "$GPRMC,071502,A,3441.9012,N,13530.1288,E,0.0,,170325,,*3F\r\n",
     "$GPRMC,071502.00,A,3441.90120,N,13530.12880,E,0.00,000.00,170325,,*3F\r\n"},
    {"time hhmmss.s, six decimals rounded half up, southern hemisphere",
     "$GPRMC,071502.7,A,3351.843217,S,15112.593288,E,0.013,7.5,170325,,,D*76\r\n",
     "$GPRMC,071502.70,A,3351.84322,S,15112.59329,E,0.01,007.50,170325,,,D*48\r\n"},
    {"GN talker; time cut, not rounded into the next day; minutes rounded "
     "up into the next minute; course 359.996 comes round to 000.00",
     "$GNRMC,235959.999,A,4739.99999951,N,00820.12345678,E,12.345,359.996,170325,,,A,V*37\r\n",
     "$GNRMC,235959.99,A,4740.00000,N,00820.12346,E,12.4,000.00,170325,,,A,V*31\r\n"},
    {"status V with a position: kept as V", "$GPRMC,071502,V,4303.6145,N,14121.2278,E,0.000,0.0,170325,,,N*61\r\n",
     "$GPRMC,071502.00,V,4303.61450,N,14121.22780,E,0.00,000.00,170325,,,N*4F\r\n"},
    {"speed 9.996 knots rounds past 9.99: written with one decimal",
     "$GPRMC,071502.00,A,4303.61452,N,14121.22781,E,9.996,271.30,170325,,,A*6C\r\n",
     "$GPRMC,071502.00,A,4303.61452,N,14121.22781,E,10.0,271.30,170325,,,A*52\r\n"},
    {"speed 99.96 knots: written as 100.",
     "$GPRMC,071502.00,A,4303.61452,N,14121.22781,E,99.96,271.30,170325,,,A*6C\r\n",
     "$GPRMC,071502.00,A,4303.61452,N,14121.22781,E,100.,271.30,170325,,,A*52\r\n"},
    {"speed above 1000 knots: four digits, no point",
     "$GPRMC,071502.00,A,4303.61452,N,14121.22781,E,1234.4,271.30,170325,,,A*53\r\n",
     "$GPRMC,071502.00,A,4303.61452,N,14121.22781,E,1234,271.30,170325,,,A*49\r\n"},
    {"checksum in lower-case hex", "$GPRMC,071502.00,A,4303.61452,N,14121.22781,E,9.996,271.30,170325,,,A*6c\r\n",
     "$GPRMC,071502.00,A,4303.61452,N,14121.22781,E,10.0,271.30,170325,,,A*52\r\n"},
    {"no checksum: accepted, one written", "$GPRMC,071502.00,A,4303.61452,N,14121.22781,E,0.50,271.30,170325,,,A\r\n",
     fixed_line},
    {"garbage before the line, a '$' among it",
     "\xff\x13$GP$GPRMC,071502.00,A,4303.61452,N,14121.22781,E,0.50,271.30,170325,,,A*56\r\n", fixed_line},
    {"line feed only, trailing blanks", "$GPRMC,071502.00,A,4303.61452,N,14121.22781,E,0.50,271.30,170325,,,A*56  \n",
     fixed_line},
    {"no line end at all", "$GPRMC,071502.00,A,4303.61452,N,14121.22781,E,0.50,271.30,170325,,,A*56", fixed_line},
};

TEST(Relayout, ConvertsEachCommonLayout) {
  for (const auto& c : converted_cases) {
    SCOPED_TRACE(c.legend);
    // A fresh tally for each case lets the counts below be exact instead of running totals.
    nmea::RelayoutTally tally;
    auto out = nmea::relayout(c.input, tally);
    // Has to be an ASSERT: reading *out from an empty optional is undefined. A failure here also
    // ends the loop, so later cases are not run.
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, c.expected);
    EXPECT_EQ(tally.converted, 1);
    // dropped() covers the lines without a position and the unreadable ones. south_west is left
    // out of the sum, because a southern or western line counts as converted as well.
    EXPECT_EQ(tally.dropped() + tally.other_type, 0);
  }
}

// The kind is what parseRmc must report; the same value also tells which counter of the tally has
// to move.
struct DroppedCase {
  const char* legend;
  std::string input;
  nmea::RmcReading::kind_t kind;
};

// Shortens the table below; the enumerators belong to RmcReading and need its name in front.
constexpr auto unreadable = nmea::RmcReading::unreadable;

// NamesTheFaultyField picks entries 0 and 5 by index, so new cases belong after the sixth. The
// lines with a faulty field carry a matching checksum, so that the field and not the sum is what
// fails: 4361.00000 keeps *56 because 6 ^ 1 is 7, as is 0 ^ 3 ^ 6 ^ 1 ^ 4 ^ 5 ^ 2. The control
// character case has its string split in two, since the digits after \x01 would otherwise be read
// as part of the escape.
const DroppedCase dropped_cases[] = {
    {"bad checksum", "$GPRMC,071502.00,A,4303.61452,N,14121.22781,E,0.50,271.30,170325,,,A*57\r\n", unreadable},
    {"checksum of one digit", "$GPRMC,071502.00,A,4303.61452,N,14121.22781,E,0.50,271.30,170325,,,A*5\r\n", unreadable},
    {"truncated line", "$GPRMC,071502.00,A,4303.61452,N,141\r\n", unreadable},
    {"garbage without a sentence", "\x01\x02 ~~ noise\r\n", unreadable},
    {"control character inside the sentence",
     "$GPRMC,071502.00,A,4303.61452,N,14121.2\x01"
     "2781,E,0.50,271.30,170325,,,A\r\n",
     unreadable},
    {"whole minutes of 61", "$GPRMC,071502.00,A,4361.00000,N,14121.22781,E,0.50,271.30,170325,,,A*56\r\n", unreadable},
    {"hour 25", "$GPRMC,251502.00,A,4303.61452,N,14121.22781,E,0.50,271.30,170325,,,A*56\r\n", unreadable},
    {"status X", "$GPRMC,071502.00,X,4303.61452,N,14121.22781,E,0.50,271.30,170325,,,A*4F\r\n", unreadable},
    {"latitude without its hemisphere", "$GPRMC,071502.00,A,4303.61452,,14121.22781,E,0.50,271.30,170325,,,A*18\r\n",
     unreadable},
    {"course of 361 degrees", "$GPRMC,071502.00,A,4303.61452,N,14121.22781,E,0.50,361.00,170325,,,A*55\r\n",
     unreadable},
    {"negative speed", "$GPRMC,071502.00,A,4303.61452,N,14121.22781,E,-0.50,271.30,170325,,,A*7B\r\n", unreadable},
    {"status V with empty position fields", "$GPRMC,071502.00,V,,,,,,,170325,,,N*7E\r\n",
     nmea::RmcReading::no_position},
    {"GGA sentence", "$GPGGA,071502.00,4303.61452,N,14121.22781,E,1,08,0.9,12.0,M,31.0,M,,*54\r\n",
     nmea::RmcReading::other_type},
    {"empty line", "\r\n", nmea::RmcReading::blank},
    {"comment", "# recorded on the ring road\n", nmea::RmcReading::blank},
};

TEST(Relayout, DropsWhatItCannotLayOutAndSaysWhy) {
  for (const auto& c : dropped_cases) {
    SCOPED_TRACE(c.legend);
    // The line is parsed directly first, because relayout returns nothing for every kind of
    // dropped line and could not tell them apart.
    nmea::RmcReading r = nmea::parseRmc(c.input);
    EXPECT_EQ(r.kind, c.kind) << r.reason;
    // A reason is given exactly for unreadable lines; blank lines, other types and missing
    // positions are ordinary input and leave it empty.
    EXPECT_EQ(r.reason.empty(), c.kind != unreadable);

    nmea::RelayoutTally tally;
    EXPECT_FALSE(nmea::relayout(c.input, tally).has_value());
    EXPECT_EQ(tally.converted, 0);
    // At most one of these three counters moves per line, and for an empty line or a comment none
    // does.
    EXPECT_EQ(tally.unreadable, c.kind == unreadable ? 1 : 0);
    EXPECT_EQ(tally.no_position, c.kind == nmea::RmcReading::no_position ? 1 : 0);
    EXPECT_EQ(tally.other_type, c.kind == nmea::RmcReading::other_type ? 1 : 0);
  }
}

TEST(Relayout, NamesTheFaultyField) {
  // Entry 0 is fixed_line with its last digit changed from 6 to 7, so the message must show both
  // the sum that was sent and the one worked out.
  auto bad_checksum = nmea::parseRmc(dropped_cases[0].input);
  EXPECT_EQ(bad_checksum.reason, "checksum *57 does not match the sentence (*56)");
  // Entry 5 passes the checksum, so the reason has to name the field and quote its text as sent.
  auto bad_minutes = nmea::parseRmc(dropped_cases[5].input);
  EXPECT_EQ(bad_minutes.reason, "latitude '4361.00000' is not ddmm.m...");
}

}  // namespace
