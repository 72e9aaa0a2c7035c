#include "rmc_keys.h"

namespace {

constexpr RTC::config::Choice<rmc_layout> kLayouts[] = {{"fixed", rmc_layout::fixed}, {"fields", rmc_layout::fields}};
constexpr RTC::config::Choice<rmc_checksum> kChecksums[] = {{"required", rmc_checksum::required},
                                                            {"optional", rmc_checksum::optional}};

}  // namespace

bool read_rmc_layout(const std::string& text, rmc_layout& layout, std::string& why) {
  return RTC::config::readChoice(text, kLayouts, layout, why);
}

bool read_rmc_checksum(const std::string& text, rmc_checksum& checksum, std::string& why) {
  return RTC::config::readChoice(text, kChecksums, checksum, why);
}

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
