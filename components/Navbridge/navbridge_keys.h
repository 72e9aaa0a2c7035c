// Navbridge's configuration keys, in one place:
//   navbridge.start_keeper  yes (default): run ./seghold at start; no: take
//                           the block of a keeper that runs already
//   navbridge.start_panel   yes (default): run ./Navpanel at start; no: leave
//                           the panel to whoever runs it
// navsys sets both to no for a restarted Navbridge whose keeper and panel
// run on: a second keeper would clear the live block.
#ifndef NAVBRIDGE_NAVBRIDGE_KEYS_H
#define NAVBRIDGE_NAVBRIDGE_KEYS_H

#include <rtc/Config.h>
#include <rtc/Properties.h>

#include <vector>

struct NavbridgeKeys {
  bool start_keeper = true;
  bool start_panel = true;
};

// The keys with their defaults and checks, for the program's manager to
// refuse a bad value before anything starts.
std::vector<RTC::config::Key> navbridgeKeyTable();

// The keys of a configuration that navbridgeKeyTable has checked.
NavbridgeKeys readNavbridgeKeys(const RTC::Properties& config);

#endif
