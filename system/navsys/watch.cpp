// The running system, once a second: the status line from the block, and
// supervision of the programs (a word when one ends, and its restart).
#include "alarm_watch.h"
#include "fix_counts.h"
#include "receiver_note.h"
#include "log_losses.h"
#include "hosts.h"
#include "log_times.h"
#include "log_watch.h"
#include "remote_watch.h"
#include "rmc.h"
#include "route_follow.h"
#include "run.h"
#include "status_line.h"
#include "supervise.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

namespace navsys {

namespace {

// How many fixes (GPSDATA) and course results (CALDATA) Navbridge's ports
// have received; nothing when it has not answered.
struct Received {
  std::optional<long> fixes, courses;
};

Received received(const Answers& answers, const std::string& bridge) {
  Received counts;
  const auto ports = answers.counters.find(bridge);
  if (ports == answers.counters.end()) return counts;
  const auto count = [&](const char* port) -> std::optional<long> {
    const auto it = ports->second.find(port);
    if (it == ports->second.end() || !it->second.count("received")) return std::nullopt;
    return std::strtol(it->second.at("received").c_str(), nullptr, 10);
  };
  counts.fixes = count("GPSDATA");
  counts.courses = count("CALDATA");
  return counts;
}

// The fix source warns once per run in its log when the sentences it
// decodes by the fixed columns are in another layout. Its log also holds
// what earlier runs of it wrote: a restarted source must warn again.
class LayoutWatch {
 public:
  explicit LayoutWatch(Run& run) : run_(run) {
    if (const Process* source = this->source()) {
      log_.emplace(source->log, other_layout_words);
      pid_ = source->id.pid;
    }
  }
  bool look() {
    const Process* source = this->source();
    if (!log_ || source == nullptr) return false;
    if (source->id.pid != pid_) {
      log_->look();
      log_->forget();
      pid_ = source->id.pid;
    }
    return log_->look();
  }

 private:
  const Process* source() {
    const std::string& type = run_.system.components.empty() ? std::string() : run_.system.components.front().type;
    return run_.find(Role::Program, type);
  }
  Run& run_;
  std::optional<LogWatch> log_;
  long pid_ = 0;
};

// Reads the track log's losses from the status of each component that
// keeps one, as the remote watch last found it.
void lookAtLogWriters(const Run& run, const Answers& answers, LogLosses& losses) {
  for (const Component& c : run.system.components) {
    const std::string instance = run.instanceOf(c.type);
    const auto properties = answers.properties.find(instance);
    if (instance.empty() || properties == answers.properties.end()) continue;
    std::optional<long> lost;
    std::string error;
    for (const auto& [name, value] : properties->second) {
      if (name == "track_log.lost") lost = std::strtol(value.c_str(), nullptr, 10);
      if (name == "track_log.error") error = value;
    }
    if (lost) losses.look(instance, *lost, error);
  }
}

// Seconds of failed calls after which a running component is told as not
// answering; one that is stopped is told at once.
constexpr double call_silence_limit = 1.5;

// "Trackscribe not answering: fixes are not logged" for each running
// program that is stopped or whose calls have failed a while.
std::string silentPrograms(const Run& run, const Answers& answers) {
  std::string text;
  const auto now = std::chrono::steady_clock::now();
  for (const Process& p : run.state.processes) {
    if (p.state != RunState::Running || p.role == Role::NameServer || !alive(p.id)) continue;
    bool silent = stopped(p.id.pid);
    for (const std::string& instance : p.instances) {
      const auto since = answers.silent_since.find(instance);
      silent = silent || (since != answers.silent_since.end() && since->second.pid == p.id.pid &&
                          std::chrono::duration<double>(now - since->second.since).count() >= call_silence_limit);
    }
    if (silent) text += (text.empty() ? "" : " | ") + notAnswering(p.name, lacksOf(run.system, p));
  }
  return text;
}

// The instances the remote watch asks: every running component's, with
// the pid of its program.
std::map<std::string, long> instancesOf(const Run& run) {
  std::map<std::string, long> instances;
  for (const Process& p : run.state.processes)
    if (p.state == RunState::Running)
      for (const std::string& instance : p.instances) instances[instance] = p.id.pid;
  return instances;
}

// Seconds since the epoch of a moment `ago` seconds before `now` (both
// seconds since up); with `now` 0, `ago` is that moment itself.
std::optional<double> atWall(const Run& run, std::optional<double> ago, double now) {
  if (!ago) return std::nullopt;
  const double up_at =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - run.seconds();
  return up_at + (now > 0 ? now - *ago : *ago);
}

// Within the state file's milliseconds: the wall clock's step between two
// looks is no new fix.
bool sameTime(std::optional<double> a, std::optional<double> b) {
  return a.has_value() == b.has_value() && (!a || std::abs(*a - *b) < 0.01);
}

}  // namespace

void watch(Run& run) {
  Block block(run.dir);
  // A host of several without the bridge has no block: its line tells its programs.
  const bool block_here = bridgeRunsHere(run);
  if (block_here && !waitFor(3, [&] { return block.attach(); }))
    warn("no shared block in " + run.dir + ": the keeper did not make it; see " + run.logPath(run.system.bridge.type));
  if (block.attached() && (run.options.start || run.options.target)) {
    const BlockView now = block.read();
    const double north = run.options.target ? run.options.target->first : 0;
    const double east = run.options.target ? run.options.target->second : 0;
    block.press(run.options.start ? 1 : now.on, run.options.target ? 1 : now.mode,
                run.options.target ? &north : nullptr, run.options.target ? &east : nullptr);
    if (run.options.target) say("entered the target and chose calculate mode, as INPUT on the panel would");
    if (run.options.start) say("pressed START, as on the panel");
  }
  RouteFollower route(run, block);
  if (!run.options.route.empty()) {
    if (block.attached())
      route.begin(run.options.route, run.options.arrival_radius, run.options.route_file);
    else
      warn("the route of " + run.options.route_file +
           " is not followed: there is no shared block to enter its targets in");
  }
  say("up in " + secondsText(run.seconds()) + "; the track log is " + run.trackLog() + " (this run from line " +
      std::to_string(run.state.track_from) + "). Ctrl-C or `navsys down` takes the system down.");
  if (!run.options.start) say("press START on the panel to begin");

  const bool terminal = isatty(STDOUT_FILENO) == 1;
  Watch seen;
  bool told_fix = false, told_course = false;
  Supervisor supervisor(run);
  LayoutWatch layout(run);
  LogLosses losses;
  RemoteWatch remote(run.state.nameserver);
  AlarmWatch alarms(run);
  LogTimes log_times(run.dir + "/logs");
  bool told_failing = false, told_unsaved = false;
  std::string told_silent;
  while (!stop_requested) {
    const Answers answers = remote.answers();
    supervisor.look(answers);
    if (run.each_second) run.each_second();
    remote.ask(instancesOf(run));
    const std::string bridge = run.instanceOf(run.system.bridge.type);
    const double now = run.seconds();
    route.takeRequest();
    const BlockView view = block.read();
    route.look(view);
    const Received counts = received(answers, bridge);
    seen.look(view, now, counts.fixes, counts.courses);
    run.last_course = seen.lastCourse();
    const bool other_layout = layout.look();
    // What GPS finds when it opens the device; a USB receiver unplugged
    // takes its device node with it.
    const bool gone = !run.receiver_device.empty() && access(run.receiver_device.c_str(), R_OK | W_OK) != 0;
    std::string line = !block_here        ? hostLine(run)
                       : block.attached() ? statusLine(view, seen.silence(now), seen.courseAge(now), other_layout, gone,
                                                       run.options.coords)
                                          : "no shared block";
    // Fixes from another host may stop with the network: their age tells.
    if (block_here && block.attached()) line += fixAgeNote(run, seen.fixAge(now), seen.silence(now));
    if (const std::string note = route.note(view); !note.empty()) line += " | " + note;
    if (run.options.simulate) line += vehicleNote(run);
    if (run.block_key.refused) line += " | " + keyChangeNote(run.block_key);
    if (supervisor.namesSilent()) line += " | name server not answering";
    if (const std::string note = supervisor.note(); !note.empty()) line += " | " + note;
    if (run.options.every_fix)
      if (const std::string kept = fixCountsNote(run, answers); !kept.empty()) line += " | " + kept;
    if (const std::string receiver = receiverNote(run, answers); !receiver.empty()) line += " | " + receiver;
    const std::string silent = silentPrograms(run, answers);
    if (!silent.empty()) line += " | " + silent;
    // Once more on standard error when it changes, as for the losses.
    if (silent != told_silent && !silent.empty()) warn(silent);
    told_silent = silent;
    lookAtLogWriters(run, answers, losses);
    log_times.look();
    run.log_lost = losses.lost();
    if (const std::string note = losses.note(); !note.empty()) {
      line += " | " + note;
      // Once more on standard error, as the line on a terminal is overwritten.
      if (losses.failing() != told_failing) warn(note);
    }
    told_failing = losses.failing();
    alarms.look(answers, view, seen, now, gone);
    line = alarms.onLine(line);
    // For navsys status from another shell; one line of the state file.
    std::string saved = line;
    std::replace_if(
        saved.begin(), saved.end(), [](char c) { return c == '\t' || c == '\n'; }, ' ');
    // The fix's and the course's times, for their ages in navsys status.
    const auto fix_at = atWall(run, seen.fixAge(now), now), course_at = atWall(run, seen.lastCourse(), 0);
    if (saved != run.state.line || !sameTime(fix_at, run.state.fix_at) || !sameTime(course_at, run.state.course_at)) {
      const std::string before = run.state.line;
      run.state.line = saved;
      run.state.fix_at = fix_at;
      run.state.course_at = course_at;
      // A full disk must not end the watch: the line is shown all the
      // same, and saving it is tried again each second.
      try {
        run.save();
        told_unsaved = false;
      } catch (const std::exception& error) {
        run.state.line = before;
        if (!told_unsaved) warn(std::string(error.what()) + "; navsys status shows an older line meanwhile");
        told_unsaved = true;
      }
    }
    if (terminal) std::fputs("\r\033[K", stdout);
    alarms.tell();
    if (seen.firstFix() && !told_fix) {
      told_fix = true;
      say("first fix in the block " + secondsText(*seen.firstFix()) + " after start");
    }
    if (seen.firstCourse() && !told_course) {
      told_course = true;
      say("first course result in the block " + secondsText(*seen.firstCourse()) + " after start");
    }
    std::fputs(line.c_str(), stdout);
    std::fputs(terminal ? "" : "\n", stdout);
    std::fflush(stdout);
    // One sleep rather than ten polls: a stop signal cuts it short. A
    // route judges each fix, which comes up to ten times a second.
    if (!stop_requested && route.following()) {
      const timespec step{0, 50 * 1000 * 1000};
      for (int i = 0; i < 20 && !stop_requested && route.following(); ++i) {
        nanosleep(&step, nullptr);
        route.look(block.read());
      }
    } else if (!stop_requested) {
      const timespec second{1, 0};
      nanosleep(&second, nullptr);
    }
  }
  if (terminal) std::fputs("\n", stdout);
}

}  // namespace navsys
