#include "rmc_keys.h"

std::vector<RTC::config::Key> rmc_key_table() {
  return {
      {"rmc.layout", "fixed",
       [](const std::string& value, std::string& why) {
         rmc_layout layout;
         return read_rmc_layout(value, layout, why);
       }},
      {"rmc.checksum", "required",
       [](const std::string& value, std::string& why) {
         rmc_checksum checksum;
         return read_rmc_checksum(value, checksum, why);
       }},
  };
}

rmc_keys read_rmc_keys(const RTC::Properties& config) {
  rmc_keys keys;
  std::string why;
  read_rmc_layout(config.getProperty("rmc.layout", "fixed"), keys.layout, why);
  read_rmc_checksum(config.getProperty("rmc.checksum", "required"), keys.checksum, why);
  return keys;
}
