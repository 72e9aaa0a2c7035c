// The commands that take part in the data flow: print, inject, record and
// play. The recording format is described in rtc/README.md.
#ifndef RTC_CTL_FLOW_H
#define RTC_CTL_FLOW_H

#include <rtc/client/client.h>

#include <iosfwd>
#include <string>
#include <vector>

namespace rtc_ctl {

// When print shows each record's arrival: not at all, in seconds since
// print began (-t), or as UTC (--utc). Its JSON always tells it, as UTC.
enum class ArrivalTime { None, Relative, Utc };

// Prints the records reaching `address`, one line each, until `count` of
// them (0: no limit) or a stop signal.
void printPort(rtc_client::Client& client, const std::string& address, long count, bool json, ArrivalTime time,
               std::ostream& out);

// Counts the records reaching `address` and prints once a second their
// rate over the last `window` seconds, until `lines` lines (0: no limit),
// `limit` seconds (0: none) or a stop signal.
void hzPort(rtc_client::Client& client, const std::string& address, double window, long lines, double limit,
            std::ostream& out);

// How inject writes: one record, or `count` (0: until a stop signal) at
// `rate` a second; `force` takes no field at all (a record of zeros) and
// values beyond their type's range.
struct InjectHow {
  double rate = 0;  // 0: one record
  long count = 0;
  bool force = false;
};

// Writes a record made of FIELD=VALUE words into an in-port; a bad field
// or value is a UsageError that lists the port's fields.
void injectRecord(rtc_client::Client& client, const std::string& address, const std::vector<std::string>& assignments,
                  const InjectHow& how, std::ostream& out);

// Records what reaches the ports into `file` until `count` records (0: no
// limit) or a stop signal; says on `err` what it records and where, with
// a running count when `err` is a terminal.
void recordPorts(rtc_client::Client& client, const std::vector<std::string>& addresses, const std::string& file,
                 long count, std::ostream& out, std::ostream& err);

struct PlayHow {
  double rate = 1;                // times the recorded speed
  double start = 0;               // seconds into the recording
  bool loop = false;              // from the start again until a stop signal
  std::vector<std::string> into;  // RECORDED=IN-PORT words that replace where a port's records go
};

// Plays a recording back; the progress on `err` when it is a terminal.
// False when a stop signal ended it before the end.
bool playFile(rtc_client::Client& client, const std::string& file, const PlayHow& how, std::ostream& out,
              std::ostream& err);

// Prints what a recording holds (rtc-ctl info).
void describeFile(const std::string& file, std::ostream& out);

}  // namespace rtc_ctl

#endif
