// Taking the system down in order: deactivate, exit, the release request
// to the keeper, the panel, the name server navsys started; then the
// picture of the track. Whatever does not end in order is ended by force,
// so nothing is left behind, and told as what had to be forced.
#include "run.h"

#include <rtc/Sockets.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace navsys {

namespace {

// Longest waits, in seconds. A cycle may sleep (Waycalc five seconds,
// Fixreplay one per replayed line), and deactivation waits for it.
constexpr double deactivate_wait = 6;
constexpr double exit_wait = 5;
constexpr double release_wait = 3;
constexpr double kill_wait = 3;

bool isComponentHolder(const Process& p) { return p.role == Role::Program || p.role == Role::Manager; }

void deactivateAll(Run& run) {
  std::vector<std::string> pending;
  for (auto it = run.state.activated.rbegin(); it != run.state.activated.rend(); ++it) {
    try {
      run.client().deactivate(*it, 0);
      pending.push_back(*it);
    } catch (const rtc_client::Error& error) {
      warn("cannot deactivate " + *it + ": " + error.what());
    }
  }
  const bool done = waitFor(
      deactivate_wait,
      [&] {
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                                     [&](const std::string& instance) {
                                       try {
                                         return run.client().state(instance) != rtc_client::State::Active;
                                       } catch (const rtc_client::Error&) {
                                         return true;
                                       }
                                     }),
                      pending.end());
        return pending.empty();
      },
      Wait::Through, 0.2);
  if (done)
    say("deactivated every component");
  else
    for (const std::string& instance : pending)
      warn(instance + " is still in a cycle after " + secondsText(deactivate_wait) + "; ending it anyway");
  run.state.activated.clear();
  run.save();
}

// Asks every component to exit and waits for their programs to end;
// ends the ones that do not, by force. True when all ended in order.
bool exitAll(Run& run, Forced& forced) {
  for (Process& p : run.state.processes)
    if (isComponentHolder(p) && !ended(p))
      for (const std::string& instance : p.instances) {
        try {
          run.client().exit(instance, 0);
        } catch (const rtc_client::Error& error) {
          warn("cannot ask " + instance + " to exit: " + error.what());
        }
      }
  auto programsEnded = [&] {
    return std::all_of(run.state.processes.begin(), run.state.processes.end(),
                       [](Process& p) { return p.role != Role::Program || ended(p); });
  };
  waitFor(exit_wait, programsEnded, Wait::Through);
  // The manager stays up without components; a program in a long cycle
  // (Fixreplay in the middle of its file) ends at SIGTERM in order too.
  // Only the process itself: the keeper and the panel are in Navbridge's
  // group and are taken down after the release.
  bool in_order = true;
  for (Process& p : run.state.processes)
    if (isComponentHolder(p) && !ended(p)) kill(p.id.pid, SIGTERM);
  auto holdersEnded = [&] {
    return std::all_of(run.state.processes.begin(), run.state.processes.end(),
                       [](Process& p) { return !isComponentHolder(p) || ended(p); });
  };
  if (!waitFor(kill_wait, holdersEnded, Wait::Through)) {
    for (Process& p : run.state.processes)
      if (isComponentHolder(p) && !ended(p)) {
        warn(p.name + " (pid " + std::to_string(p.id.pid) + ") does not end; killing it");
        kill(p.id.pid, SIGKILL);
        forced.push_back(p.name + " (pid " + std::to_string(p.id.pid) + ") had to be killed");
        in_order = false;
      }
    waitFor(kill_wait, holdersEnded, Wait::Through);
  }
  for (Process& p : run.state.processes)
    if (isComponentHolder(p)) {
      if (p.exit_code > 128 && p.exit_code != 128 + SIGTERM) in_order = false;
      p.state = RunState::Stopped;
    }
  run.save();
  say("every component has ended");
  return in_order;
}

void release(Block& block, Forced& forced) {
  if (!block.attach()) {
    return;
  }
  block.release();
  if (waitFor(
          release_wait, [&] { return !block.exists(); }, Wait::Through)) {
    say("the keeper removed the shared block");
    return;
  }
  block.remove();
  warn("the keeper did not remove the shared block within " + secondsText(release_wait) + "; removed it");
  forced.push_back("navsys had to remove the shared block itself");
}

// The keeper and the panel, and whatever else is left of the programs'
// process groups.
void endTheRest(Run& run, Forced& forced) {
  for (Process& p : run.state.processes)
    if (p.role == Role::Helper && !ended(p)) kill(p.id.pid, SIGTERM);
  auto rest = [&] {
    return std::all_of(run.state.processes.begin(), run.state.processes.end(),
                       [](Process& p) { return p.role != Role::Helper || ended(p); });
  };
  if (!waitFor(kill_wait, rest, Wait::Through))
    for (Process& p : run.state.processes)
      if (p.role == Role::Helper && !ended(p)) {
        warn(p.name + " (pid " + std::to_string(p.id.pid) + ") does not end; killing it");
        kill(p.id.pid, SIGKILL);
        forced.push_back(p.name + " (pid " + std::to_string(p.id.pid) + ") had to be killed");
      }
  waitFor(kill_wait, rest, Wait::Through);
  for (Process& p : run.state.processes) {
    if (p.role == Role::Helper) p.state = RunState::Stopped;
    if (isComponentHolder(p)) signalGroup(p, SIGKILL);
  }
  run.save();
}

bool hasLines(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  return static_cast<bool>(std::getline(in, line));
}

// `decision_age`: seconds the course result was old when the run ended,
// when this navsys watched it come.
void drawTrack(Run& run, const BlockView& last, std::optional<double> decision_age) {
  const std::string log = run.dir + "/datalog.txt";
  if (run.state.picture.empty() || !hasLines(log)) return;
  std::vector<std::string> args = {"--title", "Track of " + log};
  char text[96];
  if (last.mode == 1 || last.aim_north != 0 || last.aim_east != 0) {
    std::snprintf(text, sizeof text, "%.8f,%.8f", last.aim_north, last.aim_east);
    args.insert(args.end(), {"--target", text});
  }
  if (last.direction != 0) {
    std::snprintf(text, sizeof text, "%c,%.3f,%.3f", last.direction, last.distance, last.turn_angle);
    if (decision_age) std::snprintf(text + std::strlen(text), sizeof text - std::strlen(text), ",%.0f", *decision_age);
    args.insert(args.end(), {"--decision", text});
  }
  args.insert(args.end(), {log, run.state.picture});
  try {
    const ProcessId id = spawn(run.layout.trackplot, args, run.dir, run.logPath("trackplot"), {});
    int status = 0;
    if (waitpid(id.pid, &status, 0) == id.pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      say("the track picture is " + run.state.picture);
    else
      warn("no track picture; see " + run.logPath("trackplot"));
  } catch (const std::exception& error) {
    warn(std::string("no track picture: ") + error.what());
  }
}

}  // namespace

Forced teardown(Run& run) {
  say("taking the system down");
  std::error_code ignored;
  std::filesystem::remove(run.forcedPath(), ignored);
  Forced forced;
  Block block(run.dir);
  BlockView last;
  if (block.attach()) last = block.read();
  std::optional<double> decision_age;
  if (run.last_course) decision_age = std::max(0.0, run.seconds() - *run.last_course);

  bool in_order = true;
  if (!run.state.activated.empty()) deactivateAll(run);
  in_order = exitAll(run, forced);
  release(block, forced);
  endTheRest(run, forced);
  if (!run.state.nameserver_started && !in_order) {
    try {
      for (const std::string& path : run.client().clean()) say("unbound the dead name " + path);
    } catch (const rtc_client::Error& error) {
      warn("cannot clean the dead names: " + std::string(error.what()));
    }
  }
  if (!stopNameServer(run)) forced.push_back("the name server had to be killed");
  // What killed programs and the name server left.
  RTC::sockets::removeStale(RTC::sockets::socketDir(run.dir));
  if (const std::string sockets = socketDirOf(run); !sockets.empty()) RTC::sockets::removeStale(sockets);
  drawTrack(run, last, decision_age);
  if (!forced.empty()) {
    // For a navsys down that asked this navsys up to take the system down.
    std::ofstream out(run.forcedPath(), std::ios::trunc);
    for (const std::string& what : forced) out << what << "\n";
  }
  std::filesystem::remove(run.statePath(), ignored);
  const std::string log = run.dir + "/datalog.txt";
  say(hasLines(log) ? "down; the track log is " + log : std::string("down; no track log was written"));
  return forced;
}

int downCode(const Forced& forced) {
  if (forced.empty()) return 0;
  std::string what;
  for (const std::string& line : forced) what += (what.empty() ? "" : "; ") + line;
  warn("error: the system did not go down in order: " + what);
  return 1;
}

}  // namespace navsys
