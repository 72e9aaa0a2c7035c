/*
 * Builds GGA, GSA, GSV, RMC and VTG sentences from one fix, in the field widths of a layout.
 * receiverBurst calls the builder for each requested type; the builders join texts from the field
 * helpers and hand the body to frame(), which adds the checksum and line end. Numbers are scaled
 * to whole counts of their last digit and rounded once before they are split, so a carry reaches
 * the digits in front. Nothing is kept between calls.
 */
#include "nmea/receiver.h"

#include "nmea/sentence.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nmea {

namespace {

// Integer arithmetic keeps the scale exact. Zero or a negative n gives 1, which timeField relies
// on for three decimals.
long long powerOfTen(int n) {
  long long p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// degrees and minutes of a magnitude, the minutes' last digit rounded; a
// rounding up to 60 minutes carries into the degrees.
std::string angleFields(double degrees, int degree_width, int decimals, char positive, char negative) {
  long long scale = powerOfTen(decimals);
  // Rounds the whole angle as one count before splitting it. With five decimals, 10.99999999
  // degrees is 65999999.94 units, rounds to 66000000 and divides into 11 degrees and 00.00000
  // minutes; rounding the minutes alone would print 60.
  long long total = std::llround(std::fabs(degrees) * 60 * scale);
  long long per_degree = 60 * scale;
  char text[64];
  std::snprintf(text, sizeof text, "%0*lld%02lld.%0*lld,%c", degree_width, total / per_degree,
                total % per_degree / scale, decimals, total % scale, degrees < 0 ? negative : positive);
  return text;
}

std::string twoDecimals(double value) { return decimalField(value, 2); }

// A course of 359.996 degrees is 0.00, not 360.00.
std::string courseField(double degrees) {
  // The remainder is taken after rounding to hundredths: 359.996 gives 36000, then 0. Reducing the
  // degrees first would still leave 360.00.
  return decimalField(static_cast<double>(std::llround(degrees * 100) % 36000) / 100, 2);
}

// The systems of the satellites in view, in their first appearance's order.
std::vector<std::string> systems(const ReceiverFix& fix) {
  // Under talker GN each entry becomes a GSA sentence and a GSV group, so a repeated system would
  // send its satellites twice.
  std::vector<std::string> out;
  for (const auto& s : fix.satellites) {
    bool known = false;
    for (const auto& t : out) known = known || t == s.talker;
    if (!known) out.push_back(s.talker);
  }
  return out;
}

}  // namespace

std::string timeField(std::time_t utc, int millisecond, int decimals) {
  std::tm tm{};
  ::gmtime_r(&utc, &tm);
  char text[32];
  int n = std::snprintf(text, sizeof text, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Integer division cuts the digits that are not wanted: 259 ms at two decimals is 259 / 10 = 25.
  // The zero padding keeps 5 ms at three decimals as .005.
  if (decimals > 0)
    std::snprintf(text + n, sizeof text - n, ".%0*d", decimals,
                  static_cast<int>(millisecond / powerOfTen(3 - decimals)));
  return text;
}

std::string dateField(std::time_t utc) {
  std::tm tm{};
  ::gmtime_r(&utc, &tm);
  char text[32];
  // tm_mon counts from 0 and tm_year from 1900, so 2024 is stored as 124 and prints as 24.
  std::snprintf(text, sizeof text, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
  return text;
}

std::string latitudeFields(double degrees, int minute_decimals) {
  return angleFields(degrees, 2, minute_decimals, 'N', 'S');
}

std::string longitudeFields(double degrees, int minute_decimals) {
  return angleFields(degrees, 3, minute_decimals, 'E', 'W');
}

std::string decimalField(double value, int decimals, int width) {
  long long scale = powerOfTen(decimals);
  // The sign is lost here; callers that need one, such as the altitude in GGA, write it
  // themselves.
  long long n = std::llround(std::fabs(value) * scale);
  char text[64];
  // Without decimals there must be no point either. In the other branch the width left for the
  // whole part is at least 1, because printf takes a negative width as left alignment and would
  // put blanks before the point. For 3.14159 with one decimal and width 5, n is 31 and 5 - 1 - 1 =
  // 3 digits give 003.1.
  if (decimals == 0)
    std::snprintf(text, sizeof text, "%0*lld", width, n);
  else
    std::snprintf(text, sizeof text, "%0*lld.%0*lld", std::max(width - decimals - 1, 1), n / scale, decimals,
                  n % scale);
  return text;
}

std::string ggaSentence(const ReceiverFix& fix, const ReceiverLayout& layout) {
  std::string body = layout.talker + "GGA," + timeField(fix.utc, fix.millisecond, layout.time_decimals) + ',';
  // The empty fields keep their commas, so quality 0 stands in the same field as the 1 of a valid
  // fix.
  if (!fix.valid) return frame(body + ",,,,0,00,99.99,,,,,,");
  int used = 0;
  for (const auto& s : fix.satellites) used += s.used;
  char middle[32];
  std::snprintf(middle, sizeof middle, ",1,%02d,", used);
  body += latitudeFields(fix.latitude, layout.minute_decimals) + ',' +
          longitudeFields(fix.longitude, layout.minute_decimals) + middle + twoDecimals(fix.hdop) + ',';
  body += (fix.altitude < 0 ? "-" : "") + decimalField(fix.altitude, 1) + ",M,";
  body += (fix.geoid < 0 ? "-" : "") + decimalField(fix.geoid, 1) + ",M,,";
  return frame(body);
}

std::vector<std::string> gsaSentences(const ReceiverFix& fix, const ReceiverLayout& layout) {
  std::vector<std::string> talkers = layout.talker == "GN" ? systems(fix) : std::vector<std::string>{layout.talker};
  // With no satellites in view there is still one sentence, with all its slots empty.
  if (talkers.empty()) talkers.push_back(layout.talker);
  std::vector<std::string> out;
  for (const auto& system : talkers) {
    std::string body = layout.talker + "GSA,A," + (fix.valid ? "3" : "1");
    // A GSA sentence has exactly twelve satellite fields. Used satellites beyond the twelfth are
    // left out, and without a fix none are listed.
    int slots = 12;
    for (const auto& s : fix.satellites) {
      if (!fix.valid || !s.used || slots == 0 || (layout.talker == "GN" && s.talker != system)) continue;
      char prn[16];
      std::snprintf(prn, sizeof prn, ",%02d", s.prn);
      body += prn;
      --slots;
    }
    // Each number brought its own comma, so only the unused slots are filled: four satellites
    // leave eight commas.
    body.append(slots, ',');
    if (fix.valid)
      body += ',' + twoDecimals(fix.pdop) + ',' + twoDecimals(fix.hdop) + ',' + twoDecimals(fix.vdop);
    else
      body += ",99.99,99.99,99.99";
    out.push_back(frame(body));
  }
  return out;
}

std::vector<std::string> gsvSentences(const ReceiverFix& fix, const ReceiverLayout& layout) {
  std::vector<std::string> talkers = layout.talker == "GN" ? systems(fix) : std::vector<std::string>{layout.talker};
  // GSV names a single system, so an empty view under GN is reported with GP.
  if (talkers.empty()) talkers.push_back(layout.talker == "GN" ? "GP" : layout.talker);
  std::vector<std::string> out;
  for (const auto& system : talkers) {
    // Points into fix.satellites, which outlives this call's use of the list.
    std::vector<const satellite*> in_view;
    for (const auto& s : fix.satellites)
      if (layout.talker != "GN" || s.talker == system) in_view.push_back(&s);
    // Rounds up to whole sentences: 5 satellites give (5 + 3) / 4 = 2. An empty view still sends
    // one sentence, with a count of 00.
    size_t count = (in_view.size() + 3) / 4;
    if (count == 0) count = 1;
    for (size_t i = 0; i < count; ++i) {
      char head[80];
      std::snprintf(head, sizeof head, "GSV,%zu,%zu,%02zu", count, i + 1, in_view.size());
      std::string body = system + head;
      for (size_t k = i * 4; k < in_view.size() && k < i * 4 + 4; ++k) {
        const satellite& s = *in_view[k];
        char entry[32];
        int n = std::snprintf(entry, sizeof entry, ",%02d,%02d,%03d,", s.prn, s.elevation, s.azimuth);
        // The entry already ends in a comma, so a satellite that is not heard keeps an empty last
        // field.
        if (s.snr > 0) std::snprintf(entry + n, sizeof entry - n, "%02d", s.snr);
        body += entry;
      }
      out.push_back(frame(body));
    }
  }
  return out;
}

std::string rmcSentence(const ReceiverFix& fix, const ReceiverLayout& layout) {
  std::string body = layout.talker + "RMC," + timeField(fix.utc, fix.millisecond, layout.time_decimals);
  // Six empty fields hold the places of position, speed and course; time and date are sent even
  // without a fix.
  if (!fix.valid) return frame(body + ",V,,,,,,," + dateField(fix.utc) + ",,,N");
  body += ",A," + latitudeFields(fix.latitude, layout.minute_decimals) + ',' +
          longitudeFields(fix.longitude, layout.minute_decimals) + ',';
  body += decimalField(fix.speed, layout.speed_decimals, layout.speed_width) + ',' + courseField(fix.course);
  body += ',' + dateField(fix.utc) + ",,,A";
  return frame(body);
}

std::string vtgSentence(const ReceiverFix& fix, const ReceiverLayout& layout) {
  std::string body = layout.talker + "VTG,";
  if (!fix.valid) return frame(body + ",,,,,,,,N");
  constexpr double kmh_per_knot = 1.852;
  body += courseField(fix.course) + ",T,,M," + decimalField(fix.speed, layout.speed_decimals, layout.speed_width) +
          ",N," + decimalField(fix.speed * kmh_per_knot, layout.speed_decimals, layout.speed_width) + ",K,A";
  return frame(body);
}

std::vector<std::string> receiverBurst(const ReceiverFix& fix, const ReceiverLayout& layout,
                                       const std::vector<SentenceType>& types) {
  std::vector<std::string> out;
  for (SentenceType type : types) {
    std::vector<std::string> more;
    switch (type) {
      case SentenceType::gga:
        more = {ggaSentence(fix, layout)};
        break;
      case SentenceType::gsa:
        more = gsaSentences(fix, layout);
        break;
      case SentenceType::gsv:
        more = gsvSentences(fix, layout);
        break;
      case SentenceType::rmc:
        more = {rmcSentence(fix, layout)};
        break;
      case SentenceType::vtg:
        more = {vtgSentence(fix, layout)};
        break;
    }
    // Appends in the order of types; a type listed twice is sent twice.
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

}  // namespace nmea
