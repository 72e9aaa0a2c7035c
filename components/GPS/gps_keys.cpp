/*
 * Checks GPS's configuration keys and turns them into gps_keys. Both steps share the same parsers,
 * so what the check accepts the reader understands. The table's checks drop the parsed value and
 * pass on the reason; the reader drops the reason.
 */
#include "gps_keys.h"

namespace {

bool read_gps_read(const std::string& text, gps_read& read, std::string& why) {
  if (text == "first-line")
    read = gps_read::first_line;
  else if (text == "next-rmc")
    read = gps_read::next_rmc;
  else {
    why = "expected first-line or next-rmc";
    return false;
  }
  return true;
}

}  // namespace

std::vector<RTC::config::Key> gps_key_table() {
  return {
      {"gps.read", "first-line",
       [](const std::string& value, std::string& why) {
         gps_read read;
         return read_gps_read(value, read, why);
       }},
      {"rmc.layout", "fixed",
       [](const std::string& value, std::string& why) {
         rmc_layout layout;
         return read_rmc_layout(value, layout, why);
       }},
  };
}

gps_keys read_gps_keys(const RTC::Properties& config) {
  gps_keys keys;
  std::string why;
  // A text that fails to parse leaves the member's default standing.
  read_gps_read(config.getProperty("gps.read", "first-line"), keys.read, why);
  read_rmc_layout(config.getProperty("rmc.layout", "fixed"), keys.layout, why);
  return keys;
}
