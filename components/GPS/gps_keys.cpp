#include "gps_keys.h"

bool read_gps_keys(const RTC::Properties& config, gps_keys& keys, std::string& error) {
  const std::string read = config.getProperty("gps.read", "first-line");
  if (read == "first-line")
    keys.read = gps_read::first_line;
  else if (read == "next-rmc")
    keys.read = gps_read::next_rmc;
  else {
    error = "bad value '" + read + "' of gps.read: expected first-line or next-rmc";
    return false;
  }
  return read_rmc_layout(config.getProperty("rmc.layout", "fixed"), keys.layout, error);
}
