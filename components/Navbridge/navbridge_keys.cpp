/*
 * Builds the table of yes/no keys and reads them into flags; both sides share the key names and
 * default to yes.
 */
#include "navbridge_keys.h"

#include <string>

namespace {

const char start_keeper[] = "navbridge.start_keeper";
const char start_panel[] = "navbridge.start_panel";

bool readFlag(const RTC::Properties& config, const char* key) {
  bool flag = true;
  RTC::config::parseBool(config.getProperty(key, "yes"), flag);
  return flag;
}

}  // namespace

std::vector<RTC::config::Key> navbridgeKeyTable() {
  return {RTC::config::flagKey(start_keeper, "yes"), RTC::config::flagKey(start_panel, "yes")};
}

NavbridgeKeys readNavbridgeKeys(const RTC::Properties& config) {
  // Filled by position: swapping the two bools would still compile.
  return {readFlag(config, start_keeper), readFlag(config, start_panel)};
}
