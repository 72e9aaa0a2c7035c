#include "rmc_keys.h"

namespace {

constexpr RTC::config::Choice<rmc_layout> kLayouts[] = {{"fixed", rmc_layout::fixed}, {"fields", rmc_layout::fields}};
constexpr RTC::config::Choice<rmc_checksum> kChecksums[] = {{"required", rmc_checksum::required},
                                                            {"optional", rmc_checksum::optional}};

}  // namespace

bool readRmcLayout(const std::string& text, rmc_layout& layout, std::string& why) {
  return RTC::config::readChoice(text, kLayouts, layout, why);
}

bool readRmcChecksum(const std::string& text, rmc_checksum& checksum, std::string& why) {
  return RTC::config::readChoice(text, kChecksums, checksum, why);
}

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
