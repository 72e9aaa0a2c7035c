#include "rmc.h"

#include "nmea/rmc.h"

#include <cmath>

namespace {

// Decimals of a field that count; a receiver sends eight at most, and a
// tenth of a ten-billionth of a minute is far below any printed digit.
constexpr int most_decimals = 10;

constexpr unsigned long long powerOfTen(int n) { return n == 0 ? 1 : 10 * powerOfTen(n - 1); }

// A field's value as a fraction: count / scale.
struct exact {
  unsigned long long count = 0, scale = 1;
};

// The digits of a field, whole and fraction, as one count of its last
// decimal; digits past most_decimals are rounded half up. The field has
// been checked: digits, at most one point.
exact digits(std::string_view text) {
  exact value;
  const std::size_t point = text.find('.');
  int decimals = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == point) continue;
    const bool fraction = point != std::string_view::npos && i > point;
    if (fraction && decimals == most_decimals) {
      if (text[i] >= '5') ++value.count;
      break;
    }
    value.count = value.count * 10 + static_cast<unsigned long long>(text[i] - '0');
    if (fraction) ++decimals;
  }
  value.scale = powerOfTen(decimals);
  return value;
}

// count / scale as a double, both below 2^53, so that one division rounds
// once. A quotient exactly halfway between two values of six decimals lies
// a little above or below in binary; it is put on the side of the even
// one, as printf rounds a half it holds exactly, so that "%lf" prints the
// exact value rounded.
double quotient(exact v) {
  const double value = static_cast<double>(v.count) / static_cast<double>(v.scale);
  const unsigned __int128 scaled = static_cast<unsigned __int128>(v.count) * powerOfTen(7);
  if (scaled % v.scale != 0) return value;
  const auto tenths = static_cast<unsigned long long>(scaled / v.scale);  // of the sixth decimal
  if (tenths % 10 != 5) return value;
  // Which side: fma rounds the difference once, so its sign is the exact one's.
  const double off = std::fma(value, 1e7, -static_cast<double>(tenths));
  const bool even_above = (tenths / 10) % 2 == 1;
  if (even_above && off < 0) return std::nextafter(value, HUGE_VAL);
  if (!even_above && off > 0) return std::nextafter(value, 0.0);
  return value;
}

// Degrees of a ddmm.m... or dddmm.m... field: the degrees and the minutes'
// digits make one fraction of a degree, divided once. Nothing beyond
// `most_degrees` (the rounding of the tools' reader may let such a field by).
std::optional<double> degrees(std::string_view text, bool negative, int most_degrees) {
  const std::size_t point = text.find('.');
  const std::size_t whole = point == std::string_view::npos ? text.size() : point;
  const exact minutes = digits(text.substr(whole - 2));
  exact value;
  value.scale = 60 * minutes.scale;
  for (char c : text.substr(0, whole - 2)) value.count = value.count * 10 + static_cast<unsigned long long>(c - '0');
  value.count = value.count * value.scale + minutes.count;
  if (value.count > static_cast<unsigned long long>(most_degrees) * value.scale) return std::nullopt;
  const double magnitude = quotient(value);
  return negative && value.count != 0 ? -magnitude : magnitude;
}

// Degrees of the course field, 360 as 0; nothing beyond 360.
std::optional<double> course(std::string_view text) {
  if (text.empty()) return 0.0;
  exact value = digits(text);
  if (value.count > 360 * value.scale) return std::nullopt;
  if (value.count == 360 * value.scale) value.count = 0;
  return quotient(value);
}

}  // namespace

bool lacksChecksum(std::string_view line) {
  const std::size_t start = line.rfind('$');
  return line.find('*', start == std::string_view::npos ? 0 : start) == std::string_view::npos;
}

std::optional<RmcFix> decodeRmcFields(std::string_view line, RmcChecksum checksum) {
  if (checksum == RmcChecksum::required && lacksChecksum(line)) return std::nullopt;
  nmea::RmcReading reading = nmea::parseRmc(line);
  if (reading.kind != nmea::RmcReading::sentence) return std::nullopt;
  const nmea::rmc& s = reading.value;
  const std::optional<double> north = degrees(reading.latitude_text, s.north_south == 'S', 90);
  const std::optional<double> east = degrees(reading.longitude_text, s.east_west == 'W', 180);
  const std::optional<double> angle = course(reading.course_text);
  if (!north || !east || !angle) return std::nullopt;
  RmcFix fix;
  fix.state = s.status;
  fix.latitude_text = std::move(reading.latitude_text);
  fix.longitude_text = std::move(reading.longitude_text);
  fix.course_text = std::move(reading.course_text);
  fix.north = *north;
  fix.east = *east;
  fix.angle = *angle;
  return fix;
}

std::string noChecksumWarning(const std::string& who) {
  return who +
         ": warning: RMC sentences without a checksum are refused (rmc.checksum required); rmc.checksum "
         "optional takes them\n";
}
