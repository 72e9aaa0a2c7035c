#include "track_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

std::string readTrackLine(const std::string& line, TrackPosition* p) {
  const char* s = line.c_str();
  char* end = nullptr;
  errno = 0;
  p->north = std::strtod(s, &end);
  if (end == s || errno != 0) return "not a position";
  const char* rest = end;
  p->east = std::strtod(rest, &end);
  if (end == rest || errno != 0) return "not a position";
  while (*end == ' ' || *end == '\t' || *end == '\r') ++end;
  if (*end != '\0' || !std::isfinite(p->north) || !std::isfinite(p->east)) return "not a position";
  // Two lines glued together read as one with a latitude of hundreds of
  // degrees: no place on earth.
  if (std::fabs(p->north) > 90 || std::fabs(p->east) > 180) return "out of range";
  return "";
}
