// The alerts state file navsys keeps in the run directory (alerts.state):
//   quality SATELLITES HDOP QUALITY      ("-" for what is not known)
//   alarm KIND SINCE TEXT                (one per raised alarm)
#ifndef NAVMAP_ALERTS_STATE_H
#define NAVMAP_ALERTS_STATE_H

#include <optional>
#include <string>
#include <vector>

namespace navmap {

struct Alarm {
  std::string kind;   // fix-lost, low-quality, receiver-silent, ...
  std::string since;  // ISO-8601 UTC, as written
  std::string text;   // as on the status line
};

struct AlertsState {
  bool quality_known = false;  // a quality line was there
  std::optional<int> satellites;
  std::optional<double> hdop;
  std::optional<int> quality;  // the GGA fix quality digit
  std::vector<Alarm> alarms;
};

// The alerts of `text`; nothing, with `why` ("line 2: ..."), when a line
// is not one of the two kinds.
std::optional<AlertsState> parseAlertsState(const std::string& text, std::string* why);

// "12 satellites, HDOP 0.9, quality 1": the quality line as the map shows
// it, what is not known left out; empty when nothing is.
std::string qualityText(const AlertsState& alerts);

}  // namespace navmap

#endif
