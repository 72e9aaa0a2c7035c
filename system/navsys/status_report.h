// What `navsys status` tells, gathered once and shown as a table or as
// JSON for scripts.
#ifndef NAVSYS_STATUS_REPORT_H
#define NAVSYS_STATUS_REPORT_H

#include "alerts_state.h"
#include "block.h"
#include "hosts.h"
#include "route_follow.h"
#include "run.h"

#include <optional>
#include <string>
#include <vector>

namespace navsys {

struct ComponentReport {
  std::string instance;  // "vm/Waycalc0"
  std::string type;      // "Waycalc"; empty when the state file has none
  std::string state;     // "ACTIVE", ..., "not answering"
};

struct ProgramReport {
  std::string name, role, state;
  pid_t pid = 0;
  int restarts = 0;
  std::optional<double> uptime;  // seconds; nothing when it does not run
  std::string log;
  std::vector<ComponentReport> components;
};

struct StatusReport {
  std::string run_dir, nameserver;
  bool nameserver_started = false;
  pid_t navsys_pid = 0;
  bool navsys_running = false;
  std::vector<ProgramReport> programs;
  std::optional<BlockView> block;  // nothing when there is no shared block
  std::string block_key;           // "0x7229001b"; empty without the keeper's file
  // The simulated vehicle's distance to the target, on a run with one.
  std::optional<double> vehicle_distance;
  // Seconds since the fix and the course result in the block came, while
  // navsys up watches it; nothing before one came.
  std::optional<double> fix_age, course_age;
  std::optional<RouteReport> route;  // nothing without a route
  std::string line;                  // the status line
  // The fix's quality and the raised alarms, while navsys up runs.
  AlertsState alerts;
  std::vector<std::string> messages;
  bool all_running = false;  // every program runs, and navsys up too
  // On a host of a system over several: every host's programs, as their
  // status objects tell them (this host's too), or why they cannot be read.
  bool several_hosts = false;
  std::vector<HostView> hosts;
  std::string hosts_error;
};

// Asks every component for its state. The status line is navsys up's
// last one while it runs, else one made from the block.
StatusReport gatherStatus(Run& run);

void printStatusTable(const StatusReport& report);
// One JSON object; numbers that are not finite are null, the others with
// the digits the status line and the table show.
std::string statusJson(const StatusReport& report);
// The JSON of a run directory where nothing runs.
std::string nothingRunsJson(const std::string& run_dir);

}  // namespace navsys

#endif
