// Taking the system down in order: deactivate and exit (or SIGTERM when
// the name server does not answer), the panel, the simulated vehicle; the
// release request to the keeper as soon as nothing of the system uses the
// block any more; the name server navsys started; then the picture of the
// track. Whatever does not end in order
// is ended by force, so nothing is left behind, and told as what had to be
// forced. The system is said to be down only when none of it runs.
#include "run.h"
#include "run_files.h"

#include <rtc/detail/sockets.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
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
// A name server that answers does so at once; a stopped one would hold
// every call of the take-down for its whole time-out.
constexpr double answer_wait = 0.5;

bool isComponentHolder(const Process& p) { return p.role == Role::Program || p.role == Role::Manager; }

// Processes sent SIGTERM: once only, as a second one ends a component
// program at once rather than in order.
using Terminated = std::set<pid_t>;

std::string named(const Process& p) { return p.name + " (pid " + std::to_string(p.id.pid) + ")"; }

// SIGTERM, and SIGCONT after it: a stopped process acts on it only once continued.
void terminate(const Process& p, Terminated& terminated) {
  if (terminated.insert(p.id.pid).second) signalProcess(p.id, SIGTERM);
  signalProcess(p.id, SIGCONT);
}

void killNow(const Process& p, Forced& forced) {
  warn(named(p) + " does not end; killing it");
  signalProcess(p.id, SIGKILL);
  forced.push_back(named(p) + " had to be killed");
}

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

// Without a name server to reach them, the programs are sent SIGTERM: the
// layer ends their components in order on it.
void signalToEnd(Run& run, Terminated& terminated) {
  for (Process& p : run.state.processes)
    if (isComponentHolder(p) && !ended(p)) terminate(p, terminated);
  run.state.activated.clear();
  run.save();
}

// Whether the name server answers a first call at once.
bool namesAnswer(const Run& run) {
  rtc_client::Options options;
  options.nameservers = {run.state.nameserver};
  options.call_timeout = answer_wait;
  options.ping_timeout = answer_wait / 5;
  try {
    rtc_client::Client(options).list();
    return true;
  } catch (const rtc_client::Error&) {
    return false;
  }
}

// Done at each look while the take-down waits.
using Meanwhile = std::function<void()>;

// Waits for `which` processes to end; SIGTERM for those that have not
// after `wait` seconds (when `wait` > 0), then SIGKILL, told as forced.
// True when all ended before SIGKILL.
template <class Which>
bool awaitEnd(
    Run& run, Which which, double wait, Forced& forced, Terminated& terminated, const Meanwhile& meanwhile = [] {}) {
  auto allEnded = [&] {
    meanwhile();
    return std::all_of(run.state.processes.begin(), run.state.processes.end(),
                       [&](Process& p) { return !which(p) || ended(p); });
  };
  if (wait > 0 && waitFor(wait, allEnded, Wait::Through)) return true;
  for (Process& p : run.state.processes)
    if (which(p) && !ended(p)) terminate(p, terminated);
  if (waitFor(term_wait, allEnded, Wait::Through)) return true;
  for (Process& p : run.state.processes)
    if (which(p) && !ended(p)) killNow(p, forced);
  waitFor(kill_wait, allEnded, Wait::Through);
  return false;
}

// Waits `wait` seconds for the programs to end; SIGTERM for those that
// have not, then SIGKILL. True when all ended in order. Only the process
// itself: the keeper and the panel are in Navbridge's group and are taken
// down after.
bool awaitPrograms(Run& run, double wait, Forced& forced, Terminated& terminated, const Meanwhile& meanwhile) {
  bool in_order = awaitEnd(run, isComponentHolder, wait, forced, terminated, meanwhile);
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
void endSimulator(Run& run, Forced& forced, Terminated& terminated, const Meanwhile& meanwhile) {
  auto simulator = [](const Process& p) { return p.role == Role::Simulator; };
  if (std::none_of(run.state.processes.begin(), run.state.processes.end(), simulator)) return;
  awaitEnd(run, simulator, 0, forced, terminated, meanwhile);
  for (Process& p : run.state.processes)
    if (simulator(p)) p.state = RunState::Stopped;
  run.save();
  say(vehicleSummary(run));
}

// The keeper is the helper whose file gives the block's key.
bool isKeeper(const Run& run, const Process& p) {
  const std::string& keeper = run.system.bridge.keeper.empty() ? std::string(SHM_KEY_PATH) : run.system.bridge.keeper;
  return p.role == Role::Helper && p.name == keeper;
}

bool isPanel(const Run& run, const Process& p) { return p.role == Role::Helper && !isKeeper(run, p); }

// The panel (any helper but the keeper) needs nothing that goes before it.
void askPanelToEnd(Run& run, Terminated& terminated) {
  for (Process& p : run.state.processes)
    if (isPanel(run, p) && !ended(p)) terminate(p, terminated);
}

void endPanel(Run& run, Forced& forced, Terminated& terminated, const Meanwhile& meanwhile) {
  awaitEnd(
      run, [&](const Process& p) { return isPanel(run, p); }, 0, forced, terminated, meanwhile);
}

// The release request to the keeper, sent once no process of the system
// but the keeper has the block attached, so that while the block has a
// user it stays; the keeper removes it within a second.
class Release {
 public:
  Release(Run& run, Block& block) : run_(run), block_(block) {}
  // What still uses the block; empty once the request is sent.
  std::vector<const Process*> users() {
    std::vector<const Process*> users;
    if (asked_ || !block_.attached()) return users;
    for (Process& p : run_.state.processes)
      if (p.role != Role::NameServer && !isKeeper(run_, p) && !ended(p) && block_.attachedBy(p.id.pid))
        users.push_back(&p);
    return users;
  }
  // Sends the request when nothing uses the block.
  void whenFree() {
    if (!asked_ && block_.attached() && users().empty()) {
      block_.release();
      asked_ = true;
    }
  }
  bool asked() const { return asked_; }

 private:
  Run& run_;
  Block& block_;
  bool asked_ = false;
};

void releaseBlock(Release& release, Block& block, Forced& forced) {
  if (!block.attached()) return;
  release.whenFree();
  if (!release.asked()) {
    std::string who;
    for (const Process* p : release.users()) who += (who.empty() ? "" : ", ") + named(*p);
    warn("the shared block is left in place: " + who + " still uses it");
    forced.push_back("the shared block was left in place");
    return;
  }
  if (waitFor(
          release_wait, [&] { return !block.exists(); }, Wait::Through)) {
    say("the keeper removed the shared block");
    return;
  }
  block.remove();
  warn("the keeper did not remove the shared block within " + secondsText(release_wait) + "; removed it");
  forced.push_back("navsys had to remove the shared block itself");
}

// The keeper, and whatever else is left of the programs' process groups.
void endTheRest(Run& run, Forced& forced, Terminated& terminated) {
  awaitEnd(
      run, [](const Process& p) { return p.role == Role::Helper; }, 0, forced, terminated);
  for (Process& p : run.state.processes) {
    if (p.role == Role::Helper) p.state = RunState::Stopped;
    if (isComponentHolder(p)) signalGroup(p, SIGKILL);
  }
  run.save();
}

// The programs of the state, as files.
std::vector<std::string> programsOf(const Run& run) {
  std::vector<std::string> programs;
  for (const Process& p : run.state.processes) programs.push_back(p.program);
  return programs;
}

// What runs in the run directory unknown to the state: a panel or keeper
// that a restarted bridge started just before navsys up was ended, say.
void endStrays(Run& run, Forced& forced) {
  std::vector<ProcessId> strays = runningIn(run.dir, programsOf(run));
  if (strays.empty()) return;
  for (const ProcessId& id : strays) {
    say("ending " + id.exe + " (pid " + std::to_string(id.pid) + "), which runs in " + run.dir);
    signalProcess(id, SIGTERM);
    signalProcess(id, SIGCONT);
  }
  auto gone = [&] { return std::none_of(strays.begin(), strays.end(), [](const ProcessId& id) { return alive(id); }); };
  if (waitFor(term_wait, gone, Wait::Through)) return;
  for (const ProcessId& id : strays)
    if (alive(id)) {
      warn(id.exe + " (pid " + std::to_string(id.pid) + ") does not end; killing it");
      signalProcess(id, SIGKILL);
      forced.push_back(id.exe + " (pid " + std::to_string(id.pid) + ") had to be killed");
    }
  waitFor(kill_wait, gone, Wait::Through);
}

// What of the system still runs after everything: never said to be down.
std::vector<std::string> stillRunning(Run& run) {
  std::vector<std::string> running;
  for (Process& p : run.state.processes)
    if (!ended(p)) running.push_back(named(p) + " still runs");
  for (const ProcessId& id : runningIn(run.dir, programsOf(run)))
    if (std::none_of(run.state.processes.begin(), run.state.processes.end(),
                     [&](const Process& p) { return p.id.pid == id.pid; }))
      running.push_back(id.exe + " (pid " + std::to_string(id.pid) + ") still runs");
  return running;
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
  const std::vector<std::string> skipped = endStopped(run, terminated);
  double wait = exit_wait;
  if (namesAnswer(run)) {
    askToEnd(run, skipped, terminated);
  } else if (run.state.nameserver_started) {
    warn("the name server at " + run.state.nameserver + " does not answer; ending it, and the programs with SIGTERM");
    // Ended first, so that the programs do not wait on it to unbind their
    // names; its names go with its data.
    if (!stopNameServer(run)) forced.push_back("the name server had to be killed");
    signalToEnd(run, terminated);
  } else {
    // Not ours to end: the programs would wait on it for their names, for
    // longer than a take-down may take.
    warn("the name server at " + run.state.nameserver +
         " does not answer; ending the programs with SIGTERM, and killing those that wait on it (their names stay "
         "bound there)");
    signalToEnd(run, terminated);
    wait = 0;
  }
  askPanelToEnd(run, terminated);
  Release release(run, block);
  const Meanwhile releaseWhenFree = [&] { release.whenFree(); };
  const bool in_order = awaitPrograms(run, wait, forced, terminated, releaseWhenFree);
  endSimulator(run, forced, terminated, releaseWhenFree);
  endPanel(run, forced, terminated, releaseWhenFree);
  releaseBlock(release, block, forced);
  endTheRest(run, forced, terminated);
  if (!run.state.nameserver_started && !in_order && namesAnswer(run)) {
    try {
      for (const std::string& path : run.client().clean()) say("unbound the dead name " + path);
    } catch (const rtc_client::Error& error) {
      warn("cannot clean the dead names: " + std::string(error.what()));
    }
  }
  if (!stopNameServer(run)) forced.push_back("the name server had to be killed");
  endStrays(run, forced);
  // What killed programs and the name server left.
  RTC::sockets::removeStale(RTC::sockets::socketDir(run.dir));
  if (const std::string sockets = socketDirOf(run); !sockets.empty()) RTC::sockets::removeStale(sockets);
  drawTrack(run, last, decision_age);
  const std::vector<std::string> running = stillRunning(run);
  forced.insert(forced.end(), running.begin(), running.end());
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
  // The state stays for another navsys down while anything of it runs.
  if (running.empty()) std::filesystem::remove(run.statePath(), ignored);
  const std::string log = run.trackLog();
  if (running.empty())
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
