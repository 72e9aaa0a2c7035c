/*
 * Turns the words of the two keys into enum values, through one table of words for each. The same
 * readers check a value for rmcKeyTable and read it again in readRmcKeys.
 */
#include "rmc_keys.h"

namespace {

constexpr RTC::config::Choice<RmcLayout> kLayouts[] = {{"fixed", RmcLayout::fixed}, {"fields", RmcLayout::fields}};
constexpr RTC::config::Choice<RmcChecksum> kChecksums[] = {{"required", RmcChecksum::required},
                                                           {"optional", RmcChecksum::optional}};

}  // namespace

bool readRmcLayout(const std::string& text, RmcLayout& layout, std::string& why) {
  return RTC::config::readChoice(text, kLayouts, layout, why);
}

bool readRmcChecksum(const std::string& text, RmcChecksum& checksum, std::string& why) {
  return RTC::config::readChoice(text, kChecksums, checksum, why);
}

std::vector<RTC::config::Key> rmcKeyTable() {
  return {RTC::config::keyReadBy("rmc.layout", "fixed", readRmcLayout),
          RTC::config::keyReadBy("rmc.checksum", "required", readRmcChecksum)};
}

// Drops the readers' results, relying on the earlier check. The defaults repeat those of
// rmcKeyTable and must change with them.
RmcKeys readRmcKeys(const RTC::Properties& config) {
  RmcKeys keys;
  std::string why;
  readRmcLayout(config.getProperty("rmc.layout", "fixed"), keys.layout, why);
  readRmcChecksum(config.getProperty("rmc.checksum", "required"), keys.checksum, why);
  return keys;
}
