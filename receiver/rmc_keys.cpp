#include "rmc_keys.h"

std::vector<RTC::config::Key> rmc_key_table() {
  return {RTC::config::keyReadBy("rmc.layout", "fixed", read_rmc_layout),
          RTC::config::keyReadBy("rmc.checksum", "required", read_rmc_checksum)};
}

rmc_keys read_rmc_keys(const RTC::Properties& config) {
  rmc_keys keys;
  std::string why;
  read_rmc_layout(config.getProperty("rmc.layout", "fixed"), keys.layout, why);
  read_rmc_checksum(config.getProperty("rmc.checksum", "required"), keys.checksum, why);
  return keys;
}
