// The receiver mode's bursts read back by the comma reader give the route's
// own positions, to the last printed digit, in every hemisphere and across
// the equator and the meridians where the letters change.
#include "feed.h"
#include "route.h"

#include "nmea/rmc.h"
#include "nmea/sentence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct RouteCase {
  const char* legend;
  double latitude, longitude, heading, speed;
  nmea::ReceiverLayout layout;
  double step;
  bool crosses;  // a hemisphere letter changes on the way
};

nmea::ReceiverLayout layout(const char* talker, int time, int minutes, int speed, int width) {
  nmea::ReceiverLayout l;
  l.talker = talker;
  l.time_decimals = time;
  l.minute_decimals = minutes;
  l.speed_decimals = speed;
  l.speed_width = width;
  return l;
}

const RouteCase cases[] = {
    {"south and west", -33.8568, -70.6483, 225, 15, layout("GP", 2, 5, 3, 0), 1, false},
    {"north across the equator, four decimals", -0.0002, 10.0, 0, 10, layout("GN", 0, 4, 1, 5), 1, true},
    {"east across the antimeridian at 5 Hz", 12.5, 179.9998, 90, 20, layout("GN", 3, 7, 2, 0), 0.2, true},
    {"west across the prime meridian, three decimals", 51.4779, 0.0001, 270, 10, layout("GL", 1, 3, 0, 3), 1, true},
};

// The position of a reading in signed degrees.
double signedDegrees(long long units, char letter) {
  return (letter == 'S' || letter == 'W' ? -1 : 1) * units / double(nmea::units_per_degree);
}

// Text from the time to the longitude's letter.
std::string positionText(const std::string& line) {
  auto f = nmea::fields(nmea::unframe(line).body);
  return std::string(f[1]) + ',' + std::string(f[f[0].substr(2) == "RMC" ? 3 : 2]) + "..." +
         std::string(f[f[0].substr(2) == "RMC" ? 6 : 5]);
}

TEST(ReceiverRoute, BurstsReadBackToTheRoutesPositions) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legend);
    SimOptions o;
    o.receiver = true;
    o.layout = c.layout;
    o.latitude = c.latitude;
    o.longitude = c.longitude;
    o.heading = c.heading;
    o.speed = c.speed;
    o.step = c.step;
    o.utc = 1735689599;  // 2024-12-31T23:59:59Z: the date changes too
    o.count = 15;
    feed f(o);
    route r(o);  // the same route again, for its positions

    int minute_decimals = c.layout.minute_decimals;
    double half_digit = 0.5 * std::pow(10.0, -minute_decimals) / 60 + (minute_decimals > 5 ? 0.5e-5 / 60 : 0);
    bool letter_changed = false;
    char last_letters[2] = {0, 0};
    while (auto burst = f.nextBurst()) {
      RoutePoint p = r.advance();
      std::string gga, rmc;
      for (const auto& line : *burst) {
        ASSERT_TRUE(nmea::unframe(line).error.empty()) << line;
        if (line.compare(3, 3, "GSV") != 0) {
          EXPECT_EQ(line.substr(1, 2), c.layout.talker) << line;
        }
        if (line.compare(3, 3, "GGA") == 0) gga = line;
        if (line.compare(3, 3, "RMC") == 0) rmc = line;
      }
      ASSERT_EQ(burst->front(), gga);
      ASSERT_EQ(burst->back().compare(3, 3, "VTG"), 0);
      SCOPED_TRACE(rmc);
      EXPECT_EQ(positionText(gga), positionText(rmc));

      nmea::RmcReading reading = nmea::parseRmc(rmc);
      ASSERT_EQ(reading.kind, nmea::RmcReading::sentence) << reading.reason;
      const nmea::rmc& v = reading.value;
      EXPECT_NEAR(signedDegrees(v.latitude, v.north_south), p.latitude, half_digit + 1e-12);
      EXPECT_NEAR(signedDegrees(v.longitude, v.east_west), p.longitude, half_digit + 1e-12);
      EXPECT_EQ(v.north_south, p.latitude < 0 ? 'S' : 'N');
      EXPECT_EQ(v.east_west, p.longitude < 0 ? 'W' : 'E');
      if (last_letters[0] && (last_letters[0] != v.north_south || last_letters[1] != v.east_west))
        letter_changed = true;
      last_letters[0] = v.north_south;
      last_letters[1] = v.east_west;

      // The time cut to the printed digits (and to the reader's hundredths),
      // a second before midnight at the start.
      long long ms = std::llround(p.t * 1000) % 1000;
      ms -= ms % static_cast<long long>(std::pow(10, 3 - c.layout.time_decimals));
      long long second = (86399 + std::llround(p.t * 1000) / 1000) % 86400;
      long long printed = ((v.time.hour * 60 + v.time.minute) * 60 + v.time.second) * 100 + v.time.hundredths;
      EXPECT_EQ(printed, second * 100 + ms / 10) << "t=" << p.t;
      EXPECT_EQ(v.date, p.t < 1 ? "311224" : "010125");
    }
    EXPECT_EQ(f.sentences(), 15);
    EXPECT_EQ(letter_changed, c.crosses);
  }
}

}  // namespace
