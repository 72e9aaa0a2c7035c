// The commands that take part in the data flow: print, inject, record and
// play. The recording format is described in rtc/README.md.
#ifndef RTC_CTL_FLOW_H
#define RTC_CTL_FLOW_H

#include <rtc/client/client.h>

#include <iosfwd>
#include <string>
#include <vector>

namespace rtc_ctl {

// Prints the records reaching `address`, one line each, until `count` of
// them (0: no limit) or a stop signal.
void printPort(rtc_client::Client& client, const std::string& address, long count, bool json, std::ostream& out);

// Writes one record made of FIELD=VALUE words into an in-port; a bad field
// or value is a UsageError that lists the port's fields.
void injectRecord(rtc_client::Client& client, const std::string& address, const std::vector<std::string>& assignments,
                  std::ostream& out);

// Records what reaches the ports into `file` until `count` records (0: no
// limit) or a stop signal.
void recordPorts(rtc_client::Client& client, const std::vector<std::string>& addresses, const std::string& file,
                 long count, std::ostream& out);

// Plays a recording back. `into` holds RECORDED=IN-PORT words that replace
// where a recorded port's records go.
void playFile(rtc_client::Client& client, const std::string& file, double rate, const std::vector<std::string>& into,
              std::ostream& out);

}  // namespace rtc_ctl

#endif
