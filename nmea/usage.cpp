/*
 * Prints a usage error to standard error and ends the program with status 2.
 */
#include "nmea/usage.h"

#include <cstdio>
#include <cstdlib>

namespace nmea {

void usage_error(const char* program, const std::string& what) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, what.c_str(), program);
  std::exit(2);
}

}  // namespace nmea
