// RUN_DIR/alerts.state: the fix's quality and the raised alarms, for the
// map window and navsys status, rewritten whole on every change:
//
//   quality 9 0.9 1                   satellites, HDOP, GGA's quality digit;
//                                     "-" for what is not known
//   alarm fix-lost 2026-12-21T15:40:02Z fix lost (status V)
//                                     one per raised alarm: kind, since, text
#ifndef NAVSYS_ALERTS_STATE_H
#define NAVSYS_ALERTS_STATE_H

#include "alarms.h"

#include <optional>
#include <string>
#include <vector>

namespace navsys {

struct AlertsState {
  FixQuality quality;
  struct Raised {
    std::string kind, since, text;
  };
  std::vector<Raised> alarms;
};

std::string alertsPath(const std::string& run_dir);

std::string alertsText(const FixQuality& quality, const std::vector<Alarm>& raised);
// What alertsText wrote; lines it does not know are passed over.
AlertsState parseAlerts(const std::string& text);
// The run directory's file; nothing when it is not there or cannot be read.
std::optional<AlertsState> readAlerts(const std::string& run_dir);

// "2026-12-21T15:40:02Z", now.
std::string utcNow();

}  // namespace navsys

#endif
