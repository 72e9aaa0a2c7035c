/*
 * Turns a line into an RmcReading. unframe takes off the '$' and checksum, fields splits the body,
 * and the fields are then checked one by one until the first bad one ends the reading with a
 * reason. Blank lines, other sentence types and sentences without a position leave early under a
 * kind of their own, so the values count only when the kind is sentence.
 */
#include "nmea/rmc.h"

#include "nmea/decimal.h"
#include "nmea/sentence.h"

#include <optional>

namespace nmea {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

bool allDigits(std::string_view text) {
  for (char c : text)
    if (!isDigit(c)) return false;
  return true;
}

// hhmmss with any decimals, cut to hundredths.
std::optional<UtcTime> readTime(std::string_view text) {
  if (text.size() < 6 || !allDigits(text.substr(0, 6))) return std::nullopt;
  // Starts at the seconds, so "34.259" becomes 3425 and splits into 34 seconds and 25 hundredths.
  // Cutting keeps 59.999 from turning into second 60.
  auto hundredths = readScaled(text.substr(4), 2, excess::cut);
  if (!hundredths) return std::nullopt;
  UtcTime t;
  t.hour = (text[0] - '0') * 10 + (text[1] - '0');
  t.minute = (text[2] - '0') * 10 + (text[3] - '0');
  t.second = static_cast<int>(*hundredths / 100);
  t.hundredths = static_cast<int>(*hundredths % 100);
  if (t.hour > 23 || t.minute > 59 || t.second > 60)  // 60: a leap second
    return std::nullopt;
  return t;
}

// Degrees and minutes (d..dmm.m...) in position units; the minutes are the
// last two digits before the point, the degrees those before them.
std::optional<long long> readAngle(std::string_view text, int max_degrees) {
  size_t point = text.find('.');
  size_t whole = point == std::string_view::npos ? text.size() : point;
  // Three digits are the least: one for the degrees and two for the minutes.
  if (whole < 3) return std::nullopt;
  std::string_view degree_digits = text.substr(0, whole - 2);
  if (degree_digits.size() > 3 || !allDigits(degree_digits)) return std::nullopt;
  std::string_view minute_text = text.substr(whole - 2);
  auto minutes = readScaled(minute_text, 5);
  // Whole minutes must be below 60; rounding the decimals may still reach 60,
  // which carries into the degrees below.
  if (!minutes || (minute_text[0] - '0') * 10 + (minute_text[1] - '0') > 59) return std::nullopt;
  long long degrees = 0;
  for (char c : degree_digits) degrees = degrees * 10 + (c - '0');
  // For 1059.999996 the minutes round to a full 60, so the sum is exactly 11 degrees.
  long long units = degrees * units_per_degree + *minutes;
  // Tested on the sum, so that 9000.00 passes as a latitude while 9000.001 does not.
  if (units > max_degrees * units_per_degree) return std::nullopt;
  return units;
}

// Builds a fresh reading, so values already filled in when a later field fails do not reach the
// caller.
RmcReading unreadable(std::string reason) {
  RmcReading r;
  r.kind = RmcReading::unreadable;
  r.reason = std::move(reason);
  return r;
}

RmcReading ofKind(RmcReading::kind_t kind) {
  RmcReading r;
  r.kind = kind;
  return r;
}

}  // namespace

RmcReading parseRmc(std::string_view line) {
  size_t first = line.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || line[first] == '#') return ofKind(RmcReading::blank);

  unframed u = unframe(line);
  if (!u.error.empty()) return unreadable(u.error);
  std::vector<std::string_view> f = fields(u.body);

  // fields returns at least one entry even for an empty body, so this index is valid.
  std::string_view address = f[0];
  if (address.empty()) return unreadable("no sentence type after '$'");
  for (char c : address)
    if (!isUpper(c) && !isDigit(c))
      return unreadable("sentence type '" + std::string(address) + "' is not upper-case letters");
  // The type is settled before the talker, so an odd address of another type is skipped, while
  // "12RMC" is reported as unreadable.
  if (address.size() != 5 || address.substr(2) != "RMC") return ofKind(RmcReading::other_type);
  if (!isUpper(address[0]) || !isUpper(address[1]))
    return unreadable("talker '" + std::string(address.substr(0, 2)) + "' is not two letters");
  // The address is an entry too: ten entries mean f[1] to f[9] can be used from here on.
  if (f.size() < 10)
    return unreadable("RMC sentence of " + std::to_string(f.size() - 1) + " fields, at least 9 expected");

  RmcReading r;
  rmc& s = r.value;
  s.talker = std::string(address.substr(0, 2));

  if (f[2] != "A" && f[2] != "V") return unreadable("status '" + std::string(f[2]) + "' is neither A nor V");
  s.status = f[2][0];

  // Stands before the time check, so a V sentence whose time is empty as well still counts as
  // no_position. If only one of the two is empty, readAngle rejects it further down.
  if (f[3].empty() && f[5].empty()) {
    if (s.status == 'V') return ofKind(RmcReading::no_position);
    return unreadable("status A without a position");
  }

  auto time = readTime(f[1]);
  if (!time) return unreadable("time '" + std::string(f[1]) + "' is not hhmmss or hhmmss.s...");
  s.time = *time;

  auto latitude = readAngle(f[3], 90);
  if (!latitude) return unreadable("latitude '" + std::string(f[3]) + "' is not ddmm.m...");
  if (f[4] != "N" && f[4] != "S")
    return unreadable("latitude hemisphere '" + std::string(f[4]) + "' is neither N nor S");
  auto longitude = readAngle(f[5], 180);
  if (!longitude) return unreadable("longitude '" + std::string(f[5]) + "' is not dddmm.m...");
  if (f[6] != "E" && f[6] != "W")
    return unreadable("longitude hemisphere '" + std::string(f[6]) + "' is neither E nor W");
  s.latitude = *latitude;
  s.north_south = f[4][0];
  s.longitude = *longitude;
  s.east_west = f[6][0];

  // An empty speed, like an empty course below, is read as 0 and not as an error.
  auto speed = f[7].empty() ? 0 : readScaled(f[7], 2);
  if (!speed || *speed > max_speed)
    return unreadable("speed '" + std::string(f[7]) + "' is not a number of knots below 9999.5");
  s.speed = static_cast<int>(*speed);

  auto course = f[8].empty() ? 0 : readScaled(f[8], 2);
  if (!course || *course > 36000)
    return unreadable("course '" + std::string(f[8]) + "' is not a number of degrees up to 360");
  // 360.00 wraps to 0, and so does 359.996, which rounds to 36000 first.
  s.course = static_cast<int>(*course % 36000);

  if (!f[9].empty() && (f[9].size() != 6 || !allDigits(f[9])))
    return unreadable("date '" + std::string(f[9]) + "' is not ddmmyy");
  s.date = std::string(f[9]);

  // Everything after the date (magnetic variation, mode) is kept as sent.
  size_t tail = f[9].data() + f[9].size() - u.body.data();
  // The fields are views into u.body, so the difference of the pointers is an offset in it. The
  // tail keeps its leading comma and is empty when the date comes last.
  s.tail = std::string(u.body.substr(tail));
  r.latitude_text = std::string(f[3]);
  r.longitude_text = std::string(f[5]);
  r.course_text = std::string(f[8]);
  r.kind = RmcReading::sentence;
  return r;
}

// Looks only at the address after the last '$', without the checksum or the fields. The comma
// belongs to the match, so a longer address does not pass.
bool isRmc(std::string_view line) {
  size_t start = line.rfind('$');
  if (start == std::string_view::npos) return false;
  std::string_view address = line.substr(start + 1, 6);
  return address.size() == 6 && isUpper(address[0]) && isUpper(address[1]) && address.substr(2) == "RMC,";
}

}  // namespace nmea
