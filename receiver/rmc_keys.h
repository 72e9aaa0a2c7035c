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

struct RmcKeys {
  RmcLayout layout = RmcLayout::fixed;
  RmcChecksum checksum = RmcChecksum::required;
};

// "fixed" or "fields"; otherwise false with the values accepted in `why`.
bool readRmcLayout(const std::string& text, RmcLayout& layout, std::string& why);
// "required" or "optional"; otherwise false with the values accepted in `why`.
bool readRmcChecksum(const std::string& text, RmcChecksum& checksum, std::string& why);

// The keys with their defaults and checks, for a program's manager.
std::vector<RTC::config::Key> rmcKeyTable();

// The keys of a configuration that rmcKeyTable has checked.
RmcKeys readRmcKeys(const RTC::Properties& config);

#endif
