// Fixes the track log's writer could not write, as its component status
// tells them (track_log.lost, track_log.error). navsys keeps the count, so
// the operator learns of a full disk from the status line, not from a log
// on that same disk.
#ifndef NAVSYS_LOG_LOSSES_H
#define NAVSYS_LOG_LOSSES_H

#include <map>
#include <string>

namespace navsys {

class LogLosses {
 public:
  // One look at a writer's status: its count so far and why its last
  // record was lost ("" once it writes again). A count that falls is a
  // restarted writer counting afresh; what it lost before still counts.
  void look(const std::string& instance, long lost, const std::string& error);
  long lost() const;
  // Whether a writer's last record was lost.
  bool failing() const;
  // "track log: disk full, 3 fixes lost" while records are lost, "track
  // log: 3 fixes lost, writing again" after; "" when none was lost.
  std::string note() const;

 private:
  struct Writer {
    long before = 0;  // lost before its last restart
    long lost = 0;
    std::string error;
  };
  std::map<std::string, Writer> writers_;
};

}  // namespace navsys

#endif
