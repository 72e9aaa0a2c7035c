// GPS's configuration keys, in one place:
//   gps.read     first-line (default): the first line after the flush
//                next-rmc: lines until an RMC sentence, for at most 2 s
//   rmc.layout   fixed (default) or fields (rmc.h)
#ifndef GPS_GPS_KEYS_H
#define GPS_GPS_KEYS_H

#include "rmc.h"

#include <rtc/Config.h>
#include <rtc/Properties.h>

#include <vector>

enum class gps_read { first_line, next_rmc };

struct gps_keys {
  gps_read read = gps_read::first_line;
  rmc_layout layout = rmc_layout::fixed;
};

// The keys with their defaults and checks, for the program's manager to
// refuse a bad value before anything starts.
std::vector<RTC::config::Key> gps_key_table();

// The keys of a configuration that gps_key_table has checked.
gps_keys read_gps_keys(const RTC::Properties& config);

#endif
