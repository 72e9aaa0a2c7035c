#include "navbridge_keys.h"

#include <string>

namespace {

const char start_keeper[] = "navbridge.start_keeper";
const char start_panel[] = "navbridge.start_panel";

bool read_flag(const RTC::Properties& config, const char* key) {
  bool flag = true;
  RTC::config::parseBool(config.getProperty(key, "yes"), flag);
  return flag;
}

}  // namespace

std::vector<RTC::config::Key> navbridge_key_table() {
  return {RTC::config::flagKey(start_keeper, "yes"), RTC::config::flagKey(start_panel, "yes")};
}

navbridge_keys read_navbridge_keys(const RTC::Properties& config) {
  return {read_flag(config, start_keeper), read_flag(config, start_panel)};
}
