// The alarms of a running system, looked at once a second by the watch:
// the fix source's status (fix.status, fix.satellites, fix.hdop,
// fix.quality, receiver.state) and the track log writer's
// (track_log.logged, track_log.error), as the remote watch last found
// them. Each alarm raised or cleared is a line of navsys's log; the
// quality and what is raised are kept in RUN_DIR/alerts.state.
#ifndef NAVSYS_ALARM_WATCH_H
#define NAVSYS_ALARM_WATCH_H

#include "alarms.h"
#include "block.h"
#include "remote_watch.h"
#include "run.h"
#include "status_line.h"

#include <string>
#include <utility>
#include <vector>

namespace navsys {

class AlarmWatch {
 public:
  explicit AlarmWatch(Run& run);
  // Removes the state file: nothing is watched any more.
  ~AlarmWatch();
  AlarmWatch(const AlarmWatch&) = delete;
  AlarmWatch& operator=(const AlarmWatch&) = delete;

  // One look; `device_gone` when the receiver's device is not there.
  void look(const Answers& answers, const BlockView& view, const Watch& seen, double now, bool device_gone);
  // What was raised and cleared since the last time, a line each in
  // navsys's output (raised ones on standard error); between two status
  // lines, which a terminal shows on one line.
  void tell();
  // The status line with the quality after its first part and the raised
  // alarms at the end.
  std::string onLine(const std::string& line) const;

 private:
  Run& run_;
  FixQuality quality_;
  std::vector<Alarm> alarms_;
  LogProgress progress_;
  std::optional<double> moved_at_;
  std::optional<std::pair<double, double>> position_;
  std::vector<std::pair<bool, std::string>> untold_;  // raised or cleared, and its text
  std::string saved_;
  bool told_unsaved_ = false;
};

}  // namespace navsys

#endif
