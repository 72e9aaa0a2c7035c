// How rtc-ctl shows what it found.
#ifndef RTC_CTL_PRINT_H
#define RTC_CTL_PRINT_H

#include <rtc/client/types.h>

#include <iosfwd>
#include <vector>

namespace rtc_ctl {

// One line per name: path, then state ("dead" for a dead entry).
void printEntries(const std::vector<rtc_client::Entry>& entries, std::ostream& out);
// Profile table, state, rate and ports with their connections.
void printComponent(const rtc_client::ComponentInfo& info, std::ostream& out);

}  // namespace rtc_ctl

#endif
