#include "rmc.h"

#include <cstdlib>

namespace {

// Characters [pos, pos + len) of text; fewer, or none, where the text ends first.
std::string_view cut(std::string_view text, size_t pos, size_t len) {
  return pos < text.size() ? text.substr(pos, len) : std::string_view();
}

// The slice as strtol reads it in base 10, stopping at the slice's end:
// leading blanks, an optional sign, then digits.
long integer(std::string_view slice) {
  char digits[8];  // slices are at most five characters
  digits[slice.copy(digits, sizeof digits - 1)] = '\0';
  return std::strtol(digits, nullptr, 10);
}

// degrees + (minutes + fraction / 100000) / 60, from a latitude or longitude
// text whose degrees take `degree_width` characters.
double degrees(std::string_view text, size_t degree_width) {
  long whole = integer(cut(text, 0, degree_width));
  long minutes = integer(cut(text, degree_width, 2));
  long fraction = integer(cut(text, degree_width + 3, 5));
  return whole + (minutes + fraction / 100000.0) / 60.0;
}

}  // namespace

RmcFix decodeRmc(std::string_view line) {
  RmcFix fix;
  fix.state = line.size() > 17 ? line[17] : '\0';
  std::string_view latitude = cut(line, 19, 10);
  std::string_view longitude = cut(line, 32, 11);
  std::string_view course = cut(line, 51, 6);
  fix.latitude_text.assign(latitude);
  fix.longitude_text.assign(longitude);
  fix.course_text.assign(course);
  fix.north = degrees(latitude, 2);
  fix.east = degrees(longitude, 3);
  fix.angle = integer(cut(course, 0, 3)) + integer(cut(course, 4, 2)) / 100.0;
  return fix;
}
