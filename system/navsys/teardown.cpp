// Taking the system down in order: deactivate, exit and the release
// request to the keeper at once, then the panel, the name server navsys
// started; then the picture of the track. Whatever does not end in order is ended by force,
// so nothing is left behind, and told as what had to be forced.
#include "run.h"
#include "run_files.h"

#include <rtc/detail/sockets.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

namespace navsys {

namespace {

// Longest waits, in seconds, so that the whole take-down stays within a
// few seconds whatever runs. A program asked to exit while its cycle sleeps
// (Fixreplay in the middle of its file, GPS on a silent receiver) is ended
// by its layer after its grace time, which navsys sets to one second.
constexpr double exit_wait = 2;
constexpr double term_wait = 1.5;
constexpr double release_wait = 1.5;  // the keeper looks once a second
constexpr double kill_wait = 1;

bool isComponentHolder(const Process& p) { return p.role == Role::Program || p.role == Role::Manager; }

// Processes sent SIGTERM: once only, as a second one ends a component
// program at once rather than in order.
using Terminated = std::set<pid_t>;

// SIGTERM, and SIGCONT after it: a stopped process acts on it only once continued.
void terminate(const Process& p, Terminated& terminated) {
  if (terminated.insert(p.id.pid).second) kill(p.id.pid, SIGTERM);
  kill(p.id.pid, SIGCONT);
}

std::string named(const Process& p) { return p.name + " (pid " + std::to_string(p.id.pid) + ")"; }

// A stopped program answers no call: it is continued and sent SIGTERM at
// once, and its components are not called.
std::vector<std::string> endStopped(Run& run, Terminated& terminated) {
  std::vector<std::string> skipped;
  for (Process& p : run.state.processes)
    if (isComponentHolder(p) && !ended(p) && stopped(p.id.pid)) {
      warn(named(p) + " is stopped; continuing it with SIGTERM");
      terminate(p, terminated);
      skipped.insert(skipped.end(), p.instances.begin(), p.instances.end());
    }
  return skipped;
}

// Deactivation and exit are asked of every component at once, without
// waiting for a running cycle: the exit follows it, or the layer ends the
// program after its grace time.
void askToEnd(Run& run, const std::vector<std::string>& skipped, Terminated& terminated) {
  auto isSkipped = [&](const std::string& instance) {
    return std::find(skipped.begin(), skipped.end(), instance) != skipped.end();
  };
  for (auto it = run.state.activated.rbegin(); it != run.state.activated.rend(); ++it) {
    if (isSkipped(*it)) continue;
    try {
      run.client().deactivate(*it, 0);
    } catch (const rtc_client::Error& error) {
      warn("cannot deactivate " + *it + ": " + error.what());
    }
  }
  run.state.activated.clear();
  for (Process& p : run.state.processes)
    if (isComponentHolder(p) && !ended(p))
      for (const std::string& instance : p.instances) {
        if (isSkipped(instance)) continue;
        try {
          run.client().exit(instance, 0);
        } catch (const rtc_client::Error& error) {
          warn("cannot ask " + instance + " to exit: " + error.what());
        }
      }
  // The manager stays up without components: SIGTERM ends it in order.
  for (Process& p : run.state.processes)
    if (p.role == Role::Manager && !ended(p)) terminate(p, terminated);
  run.save();
}

// Waits for the programs to end; SIGTERM for those that have not, then
// SIGKILL, told as forced. True when all ended in order.
bool awaitPrograms(Run& run, Forced& forced, Terminated& terminated) {
  auto holdersEnded = [&] {
    return std::all_of(run.state.processes.begin(), run.state.processes.end(),
                       [](Process& p) { return !isComponentHolder(p) || ended(p); });
  };
  bool in_order = true;
  if (!waitFor(exit_wait, holdersEnded, Wait::Through)) {
    // Only the process itself: the keeper and the panel are in Navbridge's
    // group and are taken down after the release.
    for (Process& p : run.state.processes)
      if (isComponentHolder(p) && !ended(p)) terminate(p, terminated);
    if (!waitFor(term_wait, holdersEnded, Wait::Through)) {
      for (Process& p : run.state.processes)
        if (isComponentHolder(p) && !ended(p)) {
          warn(named(p) + " does not end; killing it");
          kill(p.id.pid, SIGKILL);
          forced.push_back(named(p) + " had to be killed");
          in_order = false;
        }
      waitFor(kill_wait, holdersEnded, Wait::Through);
    }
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

// The simulated vehicle, once GPS no longer reads it: it holds the block
// (read only) and would keep the keeper's segment from going.
void endSimulator(Run& run, Forced& forced, Terminated& terminated) {
  for (Process& p : run.state.processes) {
    if (p.role != Role::Simulator) continue;
    if (!ended(p)) terminate(p, terminated);
    if (!waitFor(
            kill_wait, [&] { return ended(p); }, Wait::Through)) {
      warn(p.name + " (pid " + std::to_string(p.id.pid) + ") does not end; killing it");
      signalGroup(p, SIGKILL);
      forced.push_back(p.name + " (pid " + std::to_string(p.id.pid) + ") had to be killed");
      waitFor(
          kill_wait, [&] { return ended(p); }, Wait::Through);
    }
    p.state = RunState::Stopped;
    run.save();
    say(vehicleSummary(run));
  }
}

// The release request; the keeper removes the block within a second.
void askRelease(Block& block) {
  if (block.attach()) block.release();
}

void awaitRelease(Block& block, Forced& forced) {
  if (!block.attached()) return;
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
void endTheRest(Run& run, Forced& forced, Terminated& terminated) {
  for (Process& p : run.state.processes)
    if (p.role == Role::Helper && !ended(p)) terminate(p, terminated);
  auto rest = [&] {
    return std::all_of(run.state.processes.begin(), run.state.processes.end(),
                       [](Process& p) { return p.role != Role::Helper || ended(p); });
  };
  if (!waitFor(term_wait, rest, Wait::Through))
    for (Process& p : run.state.processes)
      if (p.role == Role::Helper && !ended(p)) {
        warn(named(p) + " does not end; killing it");
        kill(p.id.pid, SIGKILL);
        forced.push_back(named(p) + " had to be killed");
      }
  waitFor(kill_wait, rest, Wait::Through);
  for (Process& p : run.state.processes) {
    if (p.role == Role::Helper) p.state = RunState::Stopped;
    if (isComponentHolder(p)) signalGroup(p, SIGKILL);
  }
  run.save();
}

// Whether this run has written into the track log.
bool hasLines(const Run& run) { return linesIn(run.trackLog()) >= run.state.track_from; }

// `decision_age`: seconds the course result was old when the run ended,
// when this navsys watched it come.
void drawTrack(Run& run, const BlockView& last, std::optional<double> decision_age) {
  const std::string log = run.trackLog();
  if (run.state.picture.empty() || !hasLines(run)) return;
  // This run's lines alone, titled with the log's name.
  std::vector<std::string> args = {"--from-line", std::to_string(run.state.track_from)};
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

  // Calls that a hung program does not answer must not hold the take-down.
  run.shortCalls();
  Terminated terminated;
  askToEnd(run, endStopped(run, terminated), terminated);
  askRelease(block);
  const bool in_order = awaitPrograms(run, forced, terminated);
  endSimulator(run, forced, terminated);
  awaitRelease(block, forced);
  endTheRest(run, forced, terminated);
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
    std::string text;
    for (const std::string& what : forced) text += what + "\n";
    try {
      writeRunFile(run.forcedPath(), text);
    } catch (const std::exception& error) {
      warn(error.what());
    }
  }
  std::filesystem::remove(run.statePath(), ignored);
  const std::string log = run.trackLog();
  say(hasLines(run)
          ? "down; the track log is " + log + " (this run from line " + std::to_string(run.state.track_from) + ")"
          : std::string("down; no track log was written"));
  if (run.log_lost > 0) warn("the track log lost " + std::to_string(run.log_lost) + " fixes that could not be written");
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
