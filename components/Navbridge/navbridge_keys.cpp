#include "navbridge_keys.h"

#include <string>

namespace {

const char start_keeper[] = "navbridge.start_keeper";
const char start_panel[] = "navbridge.start_panel";

bool check_flag(const std::string& value, std::string& why) {
  bool flag;
  why = "expected yes or no";
  return RTC::config::parseBool(value, flag);
}

bool read_flag(const RTC::Properties& config, const char* key) {
  bool flag = true;
  RTC::config::parseBool(config.getProperty(key, "yes"), flag);
  return flag;
}

}  // namespace

std::vector<RTC::config::Key> navbridge_key_table() {
  return {{start_keeper, "yes", check_flag}, {start_panel, "yes", check_flag}};
}

navbridge_keys read_navbridge_keys(const RTC::Properties& config) {
  return {read_flag(config, start_keeper), read_flag(config, start_panel)};
}
