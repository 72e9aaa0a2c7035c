// The tools' common answer to a wrong command line.
#ifndef NMEA_USAGE_H
#define NMEA_USAGE_H

#include <string>

namespace nmea {

// Prints "<program>: <what>" and a pointer to --help on standard error and
// exits with status 2.
[[noreturn]] void usage_error(const char* program, const std::string& what);

}  // namespace nmea

#endif
