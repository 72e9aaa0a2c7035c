/*
 * Declares the every-fix flag for the manager and reads it back from a configuration, both through
 * one key constant.
 */
#include "track_log_keys.h"

namespace {
const char every_fix_key[] = "track_log.every_fix";
}

std::vector<RTC::config::Key> trackLogKeyTable() { return {RTC::config::flagKey(every_fix_key, "no")}; }

TrackLogKeys readTrackLogKeys(const RTC::Properties& config) {
  TrackLogKeys keys;
  std::string why;
  // This "no" repeats the table's default: change both together, along with the false for a
  // refused value.
  if (!RTC::config::readFlag(config.getProperty(every_fix_key, "no"), keys.every_fix, why)) keys.every_fix = false;
  return keys;
}
