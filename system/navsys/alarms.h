// The operator's alarms: the fix lost, its quality low, the receiver
// silent or gone, the track log not written. Each is raised once when its
// condition has held for the grace time, and cleared once when it has
// been gone as long, so a single bad sentence raises nothing; none is
// raised before the first fix.
#ifndef NAVSYS_ALARMS_H
#define NAVSYS_ALARMS_H

#include "fix_quality.h"

#include <optional>
#include <string>
#include <vector>

namespace navsys {

enum class AlarmKind { FixLost, LowQuality, ReceiverSilent, ReceiverGone, TrackLog };

// "fix-lost", "low-quality", "receiver-silent", "receiver-gone", "track-log".
const char* alarmWord(AlarmKind kind);

// The spans and limits (navsys up's --alarm-* options).
struct AlarmSettings {
  double grace = 3;        // seconds a condition holds, or is gone, before it counts
  double no_fix = 10;      // seconds without a new fix while the run order is on
  double max_hdop = 5;     // an HDOP above it is low quality
  int min_satellites = 4;  // fewer used is low quality
  double log_stall = 30;   // seconds of fixes that move without the track log growing
};

// What navsys sees at one look, once a second.
struct AlarmLook {
  double now = 0;                  // seconds, steady
  bool first_fix = false;          // a fix has reached the block
  bool running = false;            // the run order is on
  std::optional<double> fix_age;   // seconds since the last new fix
  std::optional<double> moved_at;  // when the block's position last changed
  char status = 0;                 // the source's fix.status: 'A', 'V', 0 unknown
  FixQuality quality;
  std::string receiver_state;  // the source's receiver.state: "connected", "silent", "gone ..."
  bool device_gone = false;    // the receiver's device is not there
  std::optional<long> logged;  // the track log's lines so far (track_log.logged)
  std::string log_error;       // why its last record was lost (track_log.error)
};

// A condition that holds now, with what the operator reads of it.
struct Condition {
  AlarmKind kind;
  std::string text;  // "fix lost (status V)"
};

// Follows the track log: whether fixes that moved have gone unlogged for
// longer than the span. Its state is the watch's, between looks.
struct LogProgress {
  std::optional<long> logged;
  std::optional<double> logged_at;       // when the count last moved, or first seen
  std::optional<double> unlogged_since;  // first move since then
};

// The conditions that hold in `look`, in the order of AlarmKind.
std::vector<Condition> conditions(const AlarmLook& look, const AlarmSettings& settings, LogProgress& progress);

struct Alarm {
  AlarmKind kind;
  std::string text;
  std::string since;  // UTC, ISO-8601, when it was raised
  // Between raising and clearing: when its condition was first seen, or
  // first missed, in this stretch.
  std::optional<double> held_since, missed_since;
  bool raised = false;
};

struct AlarmChanges {
  std::vector<Alarm> raised, cleared;
};

// One step of the alarms: `alarms` holds what is pending or raised, and
// comes out with the conditions of `holding` taken at `now`; `utc` stamps
// what is raised. Nothing is raised before the first fix.
AlarmChanges stepAlarms(std::vector<Alarm>& alarms, const std::vector<Condition>& holding, double now, bool first_fix,
                        const std::string& utc, const AlarmSettings& settings);

// The raised ones, for the status line, the state file and the JSON.
std::vector<Alarm> raisedAlarms(const std::vector<Alarm>& alarms);

// "9 sats, HDOP 0.9", "HDOP 0.9", "9 sats"; "" when neither is known.
std::string qualityText(const FixQuality& quality);
// Whether a part of the status line is qualityText's.
bool isQualityText(const std::string& part);

// " | alarm: fix lost (status V)" for each raised alarm.
std::string alarmNote(const std::vector<Alarm>& raised);

}  // namespace navsys

#endif
