/*
 * Takes one snapshot of a run and renders it in two ways. gatherStatus does all the reading: the
 * saved state, the live processes, the components, the shared block, the route, the alerts and the
 * other hosts. printStatusTable and statusJson then work from the finished StatusReport alone, so
 * both show the same moment. Failures to read the hosts, and components that do not answer, are
 * recorded in the report rather than ending it. The JSON side turns absent values into null
 * through small helpers, and nothingRunsJson gives the same top-level keys when there is no run to
 * gather from.
 */
#include "status_report.h"

#include "block_key.h"
#include "status_line.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace navsys {

namespace {

using nlohmann::json;

// A character field of the block: null while it holds none.
json letter(char c) { return c == 0 ? json(nullptr) : json(std::string(1, c)); }

// A number with the digits it is printed with (one decimal: 196.3, never
// 196.29999999999995); null when it is not finite.
json printed(double value, int decimals) {
  if (!std::isfinite(value)) return nullptr;
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // Parsing the printed text back keeps a JSON number rather than a string: 12.34 with one decimal
  // becomes "12.3" and then 12.3. Trailing zeros do not survive, so "35.680700" comes out as
  // 35.6807. The last argument turns exceptions off.
  return json::parse(text, nullptr, false);
}

// An absent value and one that is not finite both end as null, so a reader of the JSON cannot tell
// them apart.
json printed(const std::optional<double>& value, int decimals) {
  return value ? printed(*value, decimals) : json(nullptr);
}

// As the status line prints them: positions with six decimals, the
// heading with two, the course with one.
json blockJson(const BlockView& b) {
  // The fields "on" and "mode" go out as the block holds them, not as the words of the status
  // line.
  return {{"state", letter(b.state)},
          {"north", printed(b.north, 6)},
          {"east", printed(b.east, 6)},
          {"angle", printed(b.angle, 2)},
          {"aim_north", printed(b.aim_north, 6)},
          {"aim_east", printed(b.aim_east, 6)},
          {"distance", printed(b.distance, 1)},
          {"turn_angle", printed(b.turn_angle, 1)},
          {"direction", letter(b.direction)},
          {"on", b.on},
          {"mode", b.mode}};
}

template <class T>
json orNull(const std::optional<T>& value) {
  // Unlike printed(), this does no rounding: the value keeps the digits it was stored with.
  return value ? json(*value) : json(nullptr);
}

json fixJson(const FixQuality& q) {
  return {{"satellites", orNull(q.satellites)}, {"hdop", orNull(q.hdop)}, {"quality", orNull(q.quality)}};
}

json alarmsJson(const AlertsState& alerts) {
  // Starting from an explicit array makes a run without alarms give [] instead of null, so scripts
  // can loop over it without a check.
  json alarms = json::array();
  for (const AlertsState::Raised& a : alerts.alarms)
    alarms.push_back({{"kind", a.kind}, {"since", a.since}, {"text", a.text}});
  return alarms;
}

json routeJson(const RouteReport& r) {
  json reached = json::array();
  for (const ReachedReport& one : r.reached)
    reached.push_back({{"index", one.index}, {"name", one.name}, {"time", one.time}, {"distance_m", one.distance_m}});
  return {{"waypoints", r.waypoints}, {"active", r.active}, {"complete", r.complete}, {"reached", reached}};
}

// Invalid UTF-8 (a component's name from a stray file, say) is replaced, never thrown.
std::string dump(const json& document) { return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n"; }

}  // namespace

// The order matters: the broker is started before the loop makes the first call to a component,
// and navsys_running is settled first because the line, the alerts and the ages depend on it.
StatusReport gatherStatus(Run& run) {
  StatusReport r;
  const State& state = run.state;
  r.run_dir = run.dir;
  r.nameserver = state.nameserver;
  r.nameserver_started = state.nameserver_started;
  r.navsys_pid = state.navsys.pid;
  // The lock tells where the process's start time cannot (another time
  // namespace shifts it).
  r.navsys_running = alive(state.navsys) || (state.navsys.pid > 0 && lockHeldBy(run) == state.navsys.pid);
  // Starts from navsys up itself and is narrowed by each program in the loop; with no programs
  // listed it stays equal to navsys_running.
  r.all_running = r.navsys_running;
  // The hosts of a system over several talk over SSL: the broker takes it
  // before the first call.
  std::optional<HostRun> hosts;
  try {
    hosts = readHostRun(run.dir);
  } catch (const std::exception& error) {
    // Set even though the host data could not be read, so that the table and the JSON still show
    // the hosts part with its error. `hosts` stays empty, which skips both the broker and
    // askHosts.
    r.several_hosts = true;
    r.hosts_error = error.what();
  }
  if (hosts) {
    r.several_hosts = true;
    try {
      startBroker(hosts->ssl, "");
    } catch (const std::exception& error) {
      r.hosts_error = error.what();
    }
  }
  for (const Process& p : state.processes) {
    ProgramReport program;
    program.name = p.name;
    program.role = roleName(p.role);
    program.pid = p.id.pid;
    program.restarts = p.restarts;
    program.log = p.log;
    program.uptime = uptime(p.id);
    // What the state file says, unless the process is gone since.
    program.state = runStateName(p.state);
    // Only states that promise a process are overruled. A program recorded as restarting, failed
    // or exited keeps that word, since having no process is expected there.
    if (!program.uptime && (p.state == RunState::Running || p.state == RunState::Starting)) program.state = "dead";
    // Tests that an uptime is present, not its size, so a program started just now with 0 seconds
    // counts. One still starting makes the result false even though its process lives.
    r.all_running = r.all_running && program.uptime && p.state == RunState::Running;
    for (std::size_t i = 0; i < p.instances.size(); ++i) {
      // "not answering" is set beforehand and stands if the call below throws, which is why the
      // catch is empty. The types are matched to the instances by index, and the list may be
      // shorter.
      ComponentReport component{p.instances[i], i < p.types.size() ? p.types[i] : std::string(), "not answering"};
      try {
        component.state = rtc_client::stateName(run.client().state(component.instance));
      } catch (const rtc_client::Error&) {
      }
      program.components.push_back(component);
    }
    r.programs.push_back(program);
  }
  Block block(run.dir);
  // The key is read apart from attaching, so the report can carry a key while it has no block; -1
  // means there is none.
  if (block.key() != -1) r.block_key = keyText(block.key());
  if (block.attach()) r.block = block.read();
  r.vehicle_distance = vehicleDistance(run);
  r.route = readRouteReport(run.dir);
  // The saved line is used only while navsys up runs, as nothing renews it afterwards. The line
  // made from the block gets no silence, because a single look cannot tell how long a fix has been
  // missing.
  if (r.navsys_running && !state.line.empty())
    r.line = state.line;
  else
    r.line = r.block ? statusLine(*r.block, std::nullopt) : "no shared block";
  r.messages = lineMessages(r.line);
  if (r.navsys_running) r.alerts = readAlerts(run.dir).value_or(AlertsState{});
  // Only while navsys up watches the block: the times are its looks.
  if (r.navsys_running) {
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The wall clock can be set back between the two readings, so the age is held at zero: a fix
    // at 100.4 seen at 100.1 gives 0.0, not -0.3.
    if (state.fix_at) r.fix_age = std::max(0.0, now - *state.fix_at);
    if (state.course_at) r.course_age = std::max(0.0, now - *state.course_at);
  }
  // An empty hosts_error here means that the host data was read and the broker started; without
  // both, the other hosts are not asked and the first error is kept.
  if (hosts && r.hosts_error.empty()) {
    try {
      r.hosts = askHosts(state.nameserver);
    } catch (const std::exception& error) {
      r.hosts_error = error.what();
    }
  }
  return r;
}

void printStatusTable(const StatusReport& r) {
  std::printf("run directory %s, name server %s%s\n", r.run_dir.c_str(), r.nameserver.c_str(),
              r.nameserver_started ? " (started by navsys)" : "");
  std::printf("navsys up: pid %d, %s; the programs' logs are in %s/logs (navsys logs)\n", r.navsys_pid,
              r.navsys_running ? "running" : "gone", r.run_dir.c_str());
  std::printf("  %-12s %-10s %-7s %-8s %-9s %s\n", "PROGRAM", "STATE", "PID", "RESTARTS", "UPTIME", "COMPONENTS");
  for (const ProgramReport& p : r.programs) {
    std::printf("  %-12s %-10s %-7d %-8d %-9s", p.name.c_str(), p.state.c_str(), p.pid, p.restarts,
                p.uptime ? secondsText(*p.uptime).c_str() : "-");
    for (const ComponentReport& c : p.components) std::printf(" %s %s", c.instance.c_str(), c.state.c_str());
    std::printf("\n");
  }
  std::printf("%s\n", r.line.c_str());
  // On a single host the table ends here. Otherwise an error does not stop it: the heading below
  // is printed even when no host rows follow.
  if (!r.several_hosts) return;
  if (!r.hosts_error.empty()) std::printf("the other hosts: %s\n", r.hosts_error.c_str());
  std::printf("every host of the system:\n  %-10s %-12s %-10s %-7s %-8s %-9s %s\n", "HOST", "PROGRAM", "STATE", "PID",
              "RESTARTS", "AGE", "COMPONENTS");
  for (const HostView& h : r.hosts) {
    // A host's error takes a row of its own, and programs listed for that host are still printed
    // after it.
    if (!h.error.empty()) std::printf("  %-10s %s\n", h.host.c_str(), h.error.c_str());
    for (const HostProgram& p : h.programs) {
      std::printf("  %-10s %-12s %-10s %-7ld %-8d %-9s", h.host.c_str(), p.name.c_str(), p.state.c_str(), p.pid,
                  p.restarts, p.age ? secondsText(*p.age).c_str() : "-");
      for (const std::string& instance : p.instances) std::printf(" %s", instance.c_str());
      std::printf("\n");
    }
  }
}

namespace {

json hostsJson(const StatusReport& r) {
  json hosts = json::array();
  for (const HostView& h : r.hosts) {
    json programs = json::array();
    for (const HostProgram& p : h.programs)
      programs.push_back({{"name", p.name},
                          {"state", p.state},
                          {"pid", p.pid},
                          {"restarts", p.restarts},
                          {"age", printed(p.age, 1)},
                          {"instances", p.instances}});
    // An empty error text becomes null, so scripts test for null and not for an empty string.
    hosts.push_back({{"host", h.host},
                     {"error", h.error.empty() ? json(nullptr) : json(h.error)},
                     {"navsys_pid", h.navsys_pid},
                     {"programs", programs},
                     {"status_line", h.line}});
  }
  return hosts;
}

}  // namespace

std::string statusJson(const StatusReport& r) {
  json programs = json::array();
  for (const ProgramReport& p : r.programs) {
    json components = json::array();
    for (const ComponentReport& c : p.components)
      components.push_back({{"instance", c.instance}, {"type", c.type}, {"state", c.state}});
    programs.push_back({{"name", p.name},
                        {"role", p.role},
                        {"state", p.state},
                        {"pid", p.pid},
                        {"restarts", p.restarts},
                        {"uptime", printed(p.uptime, 1)},
                        {"log", p.log},
                        {"components", components}});
  }
  // Each inner pair of a string and a value becomes a key with its value. "hosts" is null on a
  // single host but an array, perhaps an empty one, on a system over several, so null and [] mean
  // different things.
  json document = {
      {"run_dir", r.run_dir},
      {"nameserver", {{"address", r.nameserver}, {"started_by_navsys", r.nameserver_started}}},
      {"navsys", {{"pid", r.navsys_pid}, {"running", r.navsys_running}}},
      {"programs", programs},
      {"block", r.block ? blockJson(*r.block) : json(nullptr)},
      {"block_key", r.block_key.empty() ? json(nullptr) : json(r.block_key)},
      {"vehicle", r.vehicle_distance ? json{{"distance", printed(*r.vehicle_distance, 1)}} : json(nullptr)},
      {"fix_age", printed(r.fix_age, 1)},
      {"course_age", printed(r.course_age, 1)},
      {"route", r.route ? routeJson(*r.route) : json(nullptr)},
      {"status_line", r.line},
      {"messages", r.messages},
      {"fix", fixJson(r.alerts.quality)},
      {"alarms", alarmsJson(r.alerts)},
      {"hosts", r.several_hosts ? hostsJson(r) : json(nullptr)},
      {"hosts_error", r.hosts_error.empty() ? json(nullptr) : json(r.hosts_error)}};
  return dump(document);
}

// Must keep the same top-level keys as statusJson: a key added there belongs here too, or scripts
// would find it only while something runs. "nameserver" and "navsys" are null here but objects
// there, so a script has to check them before looking inside.
std::string nothingRunsJson(const std::string& run_dir) {
  return dump({{"run_dir", run_dir},
               {"nameserver", nullptr},
               {"navsys", nullptr},
               {"programs", json::array()},
               {"block", nullptr},
               {"block_key", nullptr},
               {"vehicle", nullptr},
               {"route", nullptr},
               {"fix_age", nullptr},
               {"course_age", nullptr},
               {"status_line", nullptr},
               {"messages", json::array()},
               {"fix", fixJson({})},
               {"alarms", json::array()},
               {"hosts", nullptr},
               {"hosts_error", nullptr}});
}

}  // namespace navsys
