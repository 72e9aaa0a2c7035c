#include "rmc_keys.h"

std::vector<RTC::config::Key> rmcKeyTable() {
  return {RTC::config::keyReadBy("rmc.layout", "fixed", readRmcLayout),
          RTC::config::keyReadBy("rmc.checksum", "required", readRmcChecksum)};
}

rmc_keys readRmcKeys(const RTC::Properties& config) {
  rmc_keys keys;
  std::string why;
  readRmcLayout(config.getProperty("rmc.layout", "fixed"), keys.layout, why);
  readRmcChecksum(config.getProperty("rmc.checksum", "required"), keys.checksum, why);
  return keys;
}
