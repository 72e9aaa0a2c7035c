/*
 * Builds a receiver fix from a route point and a fixed table of satellites. receiverFixAt() splits
 * the time, converts the speed to knots and takes the satellites from sky(); keepUsed() can then
 * cut down the number used.
 */
#include "sky.h"

#include <cmath>

namespace {

struct InView {
  int prn, elevation, azimuth, snr;
};

// Highest first, an order keepUsed() relies on to keep the highest. The first eight rows pass the
// test in add().
const InView gps[] = {
    {10, 63, 137, 46}, {7, 61, 98, 44},  {5, 59, 290, 45}, {8, 54, 157, 43}, {2, 39, 223, 42}, {13, 28, 70, 38},
    {26, 23, 252, 36}, {4, 14, 186, 31}, {29, 9, 301, 24}, {16, 9, 20, 0},   {30, 5, 120, 0},
};

const InView glonass[] = {
    {72, 70, 310, 41}, {65, 45, 40, 40}, {81, 35, 260, 37}, {66, 20, 95, 33}, {73, 12, 200, 0}, {88, 8, 150, 0},
};

template <size_t n>
void add(std::vector<nmea::satellite>& out, const InView (&table)[n], const std::string& talker, std::time_t utc) {
  // 240 s a degree makes one full circle a day, so midnight brings no jump. At 06:00 UTC it is 90,
  // and azimuth 301 becomes 31.
  int turned = static_cast<int>(utc % 86400 / 240);
  for (const auto& v : table)
    out.push_back({talker, v.prn, v.elevation, (v.azimuth + turned) % 360, v.snr, v.elevation >= 10 && v.snr >= 30});
}

}  // namespace

std::vector<nmea::satellite> sky(const std::string& talker, std::time_t utc) {
  std::vector<nmea::satellite> out;
  if (talker == "GN") {
    add(out, gps, "GP", utc);
    add(out, glonass, "GL", utc);
  } else if (talker == "GL") {
    add(out, glonass, talker, utc);
  } else {
    add(out, gps, talker, utc);
  }
  return out;
}

nmea::ReceiverFix receiverFixAt(const RoutePoint& p, std::time_t start, const std::string& talker, bool valid) {
  nmea::ReceiverFix fix;
  long long milliseconds = std::llround(p.t * 1000);
  fix.utc = start + static_cast<std::time_t>(milliseconds / 1000);
  fix.millisecond = static_cast<int>(milliseconds % 1000);
  fix.valid = valid;
  fix.latitude = p.latitude;
  fix.longitude = p.longitude;
  fix.speed = p.speed * knots_per_mps;
  fix.course = p.heading;
  fix.satellites = sky(talker, fix.utc);
  if (!valid)
    for (auto& s : fix.satellites) s.used = false;
  return fix;
}

void keepUsed(nmea::ReceiverFix& fix, int count) {
  // Only used satellites consume the count; zero leaves none used, and a count above their number
  // changes nothing.
  for (auto& s : fix.satellites)
    if (s.used) s.used = count-- > 0;
}
