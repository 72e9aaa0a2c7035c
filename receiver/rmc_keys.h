// The keys of how GPS and Fixreplay read their lines, in one place:
//   rmc.layout    fixed (default) or fields (rmc.h)
//   rmc.checksum  required (default) or optional: whether the fields layout
//                 takes a sentence without a checksum
#ifndef RECEIVER_RMC_KEYS_H
#define RECEIVER_RMC_KEYS_H

#include "rmc.h"

#include <rtc/Config.h>
#include <rtc/Properties.h>

#include <string>
#include <vector>

struct rmc_keys {
  rmc_layout layout = rmc_layout::fixed;
  rmc_checksum checksum = rmc_checksum::required;
};

// "fixed" or "fields"; otherwise false with the values accepted in `why`.
bool readRmcLayout(const std::string& text, rmc_layout& layout, std::string& why);
// "required" or "optional"; otherwise false with the values accepted in `why`.
bool readRmcChecksum(const std::string& text, rmc_checksum& checksum, std::string& why);

// The keys with their defaults and checks, for a program's manager.
std::vector<RTC::config::Key> rmcKeyTable();

// The keys of a configuration that rmcKeyTable has checked.
rmc_keys readRmcKeys(const RTC::Properties& config);

#endif
