// GPS's configuration keys, read in one place:
//   gps.read     first-line (default): the first line after the flush
//                next-rmc: lines until an RMC sentence, for at most 2 s
//   rmc.layout   fixed (default) or fields (rmc.h)
#ifndef GPS_GPS_KEYS_H
#define GPS_GPS_KEYS_H

#include "rmc.h"

#include <rtc/Properties.h>

#include <string>

enum class gps_read { first_line, next_rmc };

struct gps_keys {
  gps_read read = gps_read::first_line;
  rmc_layout layout = rmc_layout::fixed;
};

// False with a message naming the key, its bad value and the accepted ones.
bool read_gps_keys(const RTC::Properties& config, gps_keys& keys, std::string& error);

#endif
