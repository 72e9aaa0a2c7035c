/*
 * Checks which texts readScaled takes, with what value when rounding or cutting, and which it
 * refuses.
 */
#include "nmea/decimal.h"

#include <gtest/gtest.h>

namespace {

TEST(ReadScaled, ReadsExactlyAndRoundsOnce) {
  using nmea::excess;
  struct DecimalCase {
    const char* text;
    int decimals;
    excess beyond;
    long long value;
  };
  // 0.999995 carries through all its nines, and 123456789.5 has the most whole digits allowed.
  const DecimalCase cases[] = {
      {"12", 2, excess::round, 1200},     {"12.", 2, excess::round, 1200},
      {".5", 2, excess::round, 50},       {"12.3", 2, excess::round, 1230},
      {"12.344", 2, excess::round, 1234}, {"12.345", 2, excess::round, 1235},
      {"12.349", 2, excess::cut, 1234},   {"0.999995", 5, excess::round, 100000},
      {"007", 0, excess::round, 7},       {"123456789.5", 0, excess::round, 123456790},
  };
  for (const auto& c : cases) EXPECT_EQ(nmea::readScaled(c.text, c.decimals, c.beyond), c.value) << c.text;
}

TEST(ReadScaled, RefusesAllButPlainDecimals) {
  // The last text has ten whole digits, one too many; signs, spaces and exponents are refused as
  // non-digits.
  for (const char* text : {"", ".", "-1", "+1", " 1", "1 ", "1e3", "1.2.3", "1,5", "0x10", "1234567890"})
    EXPECT_FALSE(nmea::readScaled(text, 2).has_value()) << "'" << text << "'";
}

}  // namespace
