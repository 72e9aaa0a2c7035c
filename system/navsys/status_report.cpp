#include "status_report.h"

#include "block_key.h"
#include "status_line.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace navsys {

namespace {

using nlohmann::json;

// A character field of the block: null while it holds none.
json letter(char c) { return c == 0 ? json(nullptr) : json(std::string(1, c)); }

json blockJson(const BlockView& b) {
  return {{"state", letter(b.state)},
          {"north", b.north},
          {"east", b.east},
          {"angle", b.angle},
          {"aim_north", b.aim_north},
          {"aim_east", b.aim_east},
          {"distance", b.distance},
          {"turn_angle", b.turn_angle},
          {"direction", letter(b.direction)},
          {"on", b.on},
          {"mode", b.mode}};
}

// Invalid UTF-8 (a component's name from a stray file, say) is replaced, never thrown.
std::string dump(const json& document) { return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n"; }

}  // namespace

StatusReport gatherStatus(Run& run) {
  StatusReport r;
  const State& state = run.state;
  r.run_dir = run.dir;
  r.nameserver = state.nameserver;
  r.nameserver_started = state.nameserver_started;
  r.navsys_pid = state.navsys.pid;
  r.navsys_running = alive(state.navsys);
  r.all_running = r.navsys_running;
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
    if (!program.uptime && (p.state == RunState::Running || p.state == RunState::Starting)) program.state = "dead";
    r.all_running = r.all_running && program.uptime && p.state == RunState::Running;
    for (std::size_t i = 0; i < p.instances.size(); ++i) {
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
  if (block.key() != -1) r.block_key = keyText(block.key());
  if (block.attach()) r.block = block.read();
  r.vehicle_distance = vehicleDistance(run);
  if (r.navsys_running && !state.line.empty())
    r.line = state.line;
  else
    r.line = r.block ? statusLine(*r.block, std::nullopt) : "no shared block";
  r.messages = lineMessages(r.line);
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
}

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
                        {"uptime", p.uptime ? json(*p.uptime) : json(nullptr)},
                        {"log", p.log},
                        {"components", components}});
  }
  json document = {{"run_dir", r.run_dir},
                   {"nameserver", {{"address", r.nameserver}, {"started_by_navsys", r.nameserver_started}}},
                   {"navsys", {{"pid", r.navsys_pid}, {"running", r.navsys_running}}},
                   {"programs", programs},
                   {"block", r.block ? blockJson(*r.block) : json(nullptr)},
                   {"block_key", r.block_key.empty() ? json(nullptr) : json(r.block_key)},
                   {"vehicle", r.vehicle_distance ? json{{"distance", *r.vehicle_distance}} : json(nullptr)},
                   {"status_line", r.line},
                   {"messages", r.messages}};
  return dump(document);
}

std::string nothingRunsJson(const std::string& run_dir) {
  return dump({{"run_dir", run_dir},
               {"nameserver", nullptr},
               {"navsys", nullptr},
               {"programs", json::array()},
               {"block", nullptr},
               {"block_key", nullptr},
               {"vehicle", nullptr},
               {"status_line", nullptr},
               {"messages", json::array()}});
}

}  // namespace navsys
