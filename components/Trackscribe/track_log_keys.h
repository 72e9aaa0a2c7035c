// Trackscribe's configuration keys:
//   track_log.every_fix  no (default): a fix, a second's pause, the newest
//                        fix, logged when the position moved in between
//                        yes: every fix that has come, in order, each one
//                        logged whose position differs from the last logged
#ifndef TRACKSCRIBE_TRACK_LOG_KEYS_H
#define TRACKSCRIBE_TRACK_LOG_KEYS_H

#include <rtc/Config.h>
#include <rtc/Properties.h>

#include <vector>

struct TrackLogKeys {
  bool every_fix = false;
};

// The keys with their defaults and checks, for the program's manager.
std::vector<RTC::config::Key> trackLogKeyTable();

// The keys of a configuration; a value the table would refuse reads as the
// default (a module's manager does not check them).
TrackLogKeys readTrackLogKeys(const RTC::Properties& config);

#endif
