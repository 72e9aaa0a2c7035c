#include "supervise.h"

#include <rtc/Manager.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace navsys {

namespace {

// Seconds without an answer before the name server is told silent.
constexpr double names_silence_limit = 2;
// The longest pause between tries of a program that waits for it.
constexpr double names_wait_pause = 5;
// Seconds a restarted name server has to answer.
constexpr double names_start_wait = 10;

// Whether navsys has the helper: running, or to be started again by it.
bool kept(const Process* helper) {
  return helper != nullptr && (helper->state == RunState::Running || helper->state == RunState::Restarting);
}

}  // namespace

Supervisor::Supervisor(Run& run, RestartRules rules) : run_(run), rules_(rules) {}

Supervisor::Watched& Supervisor::watched(const Process& p) {
  auto it = watched_.find(p.name);
  if (it == watched_.end()) it = watched_.emplace(p.name, Watched{RestartPolicy(rules_)}).first;
  return it->second;
}

void Supervisor::look(const Answers& answers) {
  lookAtNames(answers);
  for (Process& p : run_.state.processes)
    if (p.state == RunState::Running && ended(p)) died(p);
  // Ends first, so that none is taken for another's.
  for (Process& p : run_.state.processes)
    if (p.state == RunState::Starting && watched(p).coming && ended(p)) endedComing(p);
  for (Process& p : run_.state.processes)
    if (p.state == RunState::Starting && watched(p).coming && !stop_requested) follow(p);
  for (Process& p : run_.state.processes)
    if (p.state == RunState::Restarting && run_.seconds() >= watched(p).due && !stop_requested) restart(p);
  if (!stop_requested) connectPending();
  // After the loops: a helper new to the state may move every record.
  // A bridge starts the panel once it is up: looked for after it rejoined.
  const auto coming = [&](const Asked& asked) {
    for (const Process& p : run_.state.processes)
      if (p.id.pid == asked.group && p.state == RunState::Starting) return true;
    return false;
  };
  std::vector<Asked> later;
  for (Asked& asked : std::exchange(asked_, {})) {
    if (coming(asked)) {
      later.push_back(std::move(asked));
      continue;
    }
    const bool had = run_.find(Role::Helper, asked.name) != nullptr;
    if (!adoptHelper(run_, asked.group, asked.log, asked.name)) continue;
    Process& helper = *run_.find(Role::Helper, asked.name);
    watched(helper).started = run_.seconds();
    if (had) ++helper.restarts;
    run_.save();
    say("the restarted " + run_.system.bridge.type + " started " + asked.name + " (pid " +
        std::to_string(helper.id.pid) + ")");
  }
  asked_.insert(asked_.end(), later.begin(), later.end());
}

void Supervisor::lookAtNames(const Answers& answers) {
  const auto since = answers.names_silent_since;
  names_answered_ = !since;
  rounds_ = answers.rounds;
  silent_instances_.clear();
  for (const auto& [instance, silence] : answers.silent_since)
    for (const Process& p : run_.state.processes)
      if (p.id.pid == silence.pid) silent_instances_.insert(instance);
  const double silent = since ? std::chrono::duration<double>(std::chrono::steady_clock::now() - *since).count() : 0;
  const bool now_silent = since && silent >= names_silence_limit;
  if (now_silent == names_silent_) return;
  names_silent_ = now_silent;
  if (names_silent_)
    warn("name server not answering at " + run_.state.nameserver + " for " + secondsText(silent) +
         "; a program that needs it is restarted once it answers");
  else
    say("the name server at " + run_.state.nameserver + " answers again");
}

void Supervisor::died(Process& p) {
  Watched& w = watched(p);
  warn(p.name + " (pid " + std::to_string(p.id.pid) + ") " + exitText(p) + "; the end of " + p.log + ":\n" +
       tail(p.log));
  if (p.role == Role::Helper && p.name == run_.system.bridge.keeper) {
    // A new keeper would clear the block; the segment stays while
    // Navbridge and the panel are attached, and down removes it.
    p.state = RunState::Exited;
    run_.save();
    warn("the keeper " + p.name + " is gone and is not restarted: the shared block stays as long as " +
         run_.system.bridge.type + " and the panel hold it, and navsys down removes it");
    return;
  }
  if (p.role == Role::Simulator) {
    // A new one would start the drive over from the start.
    p.state = RunState::Exited;
    run_.save();
    warn("the simulated vehicle " + p.name + " is gone and is not restarted; GPS has no fixes from now on");
    return;
  }
  const std::optional<double> pause = w.policy.died(w.started, run_.seconds());
  if (!pause) {
    p.state = RunState::Failed;
    run_.save();
    warn("gave up on " + p.name + ": it died " + std::to_string(rules_.deaths_to_give_up) + " times within " +
         secondsText(rules_.window) + "; the system runs on without it. See " + p.log);
    return;
  }
  p.state = RunState::Restarting;
  w.due = run_.seconds() + *pause;
  run_.save();
  say("restarting " + p.name + " in " + secondsText(*pause));
}

void Supervisor::waitForNames(Process& p) {
  Watched& w = watched(p);
  const bool first = w.wait_pause == 0;
  w.coming.reset();
  w.wait_pause = std::min(std::max(rules_.first_pause, w.wait_pause * 2), names_wait_pause);
  w.due = run_.seconds() + w.wait_pause;
  p.state = RunState::Restarting;
  run_.save();
  if (first) say(p.name + " waits for the name server; it is started again once it answers");
  w.waits = true;
}

void Supervisor::restart(Process& p) {
  Watched& w = watched(p);
  const bool components = p.role == Role::Program || p.role == Role::Manager;
  // Started now, it could only fail on the name server's silence.
  if (components && names_silent_) {
    if (!w.waits) waitForNames(p);
    return;
  }
  w.started = run_.seconds();
  ++p.restarts;
  try {
    switch (p.role) {
      case Role::NameServer:
        restartNameServer(run_, p);
        w.coming = run_.seconds() + names_start_wait;
        w.rounds_at = rounds_;
        break;
      case Role::Helper:
        restartPanel(p);
        break;
      case Role::Program:
      case Role::Manager:
        restartComponents(p);
        break;
      case Role::Simulator:
        break;  // never restarted (died)
    }
  } catch (const std::exception& error) {
    failed(p, error.what());
  }
  run_.save();
}

void Supervisor::endedComing(Process& p) {
  if (p.role != Role::NameServer && p.exit_code == RTC::kNameServerSilentExit) {
    warn(p.name + " (pid " + std::to_string(p.id.pid) + ") ended: no name server answered it");
    return waitForNames(p);
  }
  failed(p, p.name + " " + exitText(p) + " before it came up; the end of its log " + p.log + ":\n" + tail(p.log));
}

void Supervisor::follow(Process& p) {
  Watched& w = watched(p);
  if (p.role == Role::NameServer) {
    // Answered in a round of the remote watch that began after its start.
    if (names_answered_ && rounds_ >= w.rounds_at + 2) {
      w.coming.reset();
      p.state = RunState::Running;
      run_.save();
      say("restarted the name server at " + run_.state.nameserver + " (pid " + std::to_string(p.id.pid) +
          ") with its names");
    } else if (run_.seconds() > *w.coming) {
      failed(p, "the name server restarted at " + run_.state.nameserver + " (omniNames pid " +
                    std::to_string(p.id.pid) + ") does not answer; the end of " + p.log + ":\n" + tail(p.log));
    }
    return;
  }
  if (names_silent_ || !names_answered_) {
    // Its time to bind runs from when the name server answers again; the
    // loop does not ask one that did not answer the last call.
    w.coming = run_.seconds() + run_.options.wait;
    w.waits = w.waits || names_silent_;
    return;
  }
  try {
    if (namesKnown(run_, w.pids, &w.manager_bound)) return rejoined(p);
  } catch (const std::exception& error) {
    return failed(p, error.what());
  }
  if (run_.seconds() > *w.coming)
    failed(p, p.name + " did not bind its name again within " + secondsText(run_.options.wait) + "; the end of " +
                  p.log + ":\n" + tail(p.log));
}

void Supervisor::failed(Process& p, const std::string& why) {
  Watched& w = watched(p);
  w.coming.reset();
  if (stop_requested) {
    // Taken down while it was coming back: teardown ends it.
    p.state = RunState::Running;
    run_.save();
    return;
  }
  warn("restarting " + p.name + " failed: " + why);
  if (!ended(p)) {
    signalGroup(p, SIGKILL);
    waitFor(
        3, [&] { return ended(p); }, Wait::Through);
  }
  died(p);
}

void Supervisor::restartPanel(Process& p) {
  // The panel and the map attach the block by themselves; the map is
  // started again with its own arguments.
  p.log = run_.logPath(p.name);
  p.id = spawn(p.program, p.args, run_.dir, p.log, programEnv());
  p.state = RunState::Running;
  say("restarted " + p.name + " (pid " + std::to_string(p.id.pid) + ", log " + p.log + ")");
}

void Supervisor::restartComponents(Process& p) {
  Watched& w = watched(p);
  // Kept across tries: a try that failed has cleared the record's.
  std::vector<std::string> types = p.types.empty() ? w.types : p.types;
  // A program that never came up: its name is its type.
  if (types.empty() && p.role == Role::Program) types.push_back(p.name);
  w.types = types;
  // Its rejoin connects every link of its types again.
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [&](const Pending& pending) {
                                  return std::find(types.begin(), types.end(), pending.link.out_type) != types.end() ||
                                         std::find(types.begin(), types.end(), pending.link.in_type) != types.end();
                                }),
                 pending_.end());
  auto& activated = run_.state.activated;
  activated.erase(std::remove_if(activated.begin(), activated.end(),
                                 [&](const std::string& i) {
                                   return std::find(p.instances.begin(), p.instances.end(), i) != p.instances.end();
                                 }),
                  activated.end());
  p.instances.clear();
  p.types.clear();
  p.state = RunState::Starting;

  // A restarted bridge leaves the keeper that runs alone: a second one
  // would clear the live block (the operator's run order, mode and target).
  // It starts the panel only when navsys has none.
  std::vector<std::string> args = p.args;
  const Bridge& helpers = run_.system.bridge;
  const bool bridge = p.role == Role::Program && p.name == helpers.type;
  const bool panel = bridge && !kept(run_.find(Role::Helper, helpers.panel));
  if (bridge)
    for (std::string& arg : bridgeStarts(false, panel)) args.push_back(std::move(arg));
  p.id = spawn(p.program, args, run_.dir, p.log, programEnv());
  // Looked for even when the bridge does not come back, so that a panel
  // it started is not left to run unknown.
  if (panel) asked_.push_back({p.id.pid, p.log, helpers.panel});
  run_.save();
  say("restarted " + p.name + " (pid " + std::to_string(p.id.pid) + ")");

  w.coming = run_.seconds() + run_.options.wait;
  w.waits = false;
  w.pids.clear();
  w.manager_bound = false;
}

void Supervisor::rejoined(Process& p) {
  Watched& w = watched(p);
  w.coming.reset();
  w.waits = false;
  w.wait_pause = 0;
  const std::vector<std::string> types = w.types;
  try {
    if (p.role == Role::Manager) loadModules(run_, p, types);
    p.state = RunState::Running;
    rejoin(p, types);
  } catch (const std::exception& error) {
    return failed(p, error.what());
  }
  std::string as;
  for (const std::string& instance : p.instances) as += (as.empty() ? "" : ", ") + instance;
  say(p.name + " rejoined the system as " + as);
  run_.save();
}

void Supervisor::rejoin(const Process& p, const std::vector<std::string>& types) {
  auto ours = [&](const std::string& type) { return std::find(types.begin(), types.end(), type) != types.end(); };
  for (const Link& link : run_.system.links) {
    if (!ours(link.out_type) && !ours(link.in_type)) continue;
    const std::string& other = ours(link.out_type) ? link.in_type : link.out_type;
    const Process* peer = ours(other) ? nullptr : holder(other);
    // One coming back itself connects this link when it rejoins.
    if (!ours(other) && (peer == nullptr || peer->state != RunState::Running)) continue;
    if (!ours(other) && silent(other)) {
      // Its cause is elsewhere: connected once the other end answers.
      pending_.push_back({link, p.name, peer->name});
      say(p.name + " waits for " + pending_.back().peer + " to connect " + link.out_type + ":" + link.out_port +
          " -> " + link.in_type + ":" + link.in_port);
      continue;
    }
    connectLink(run_, link);
  }
  for (const std::string& type : run_.system.activation)
    if (ours(type)) activateType(run_, type);
}

const Process* Supervisor::holder(const std::string& type) const {
  for (const Process& p : run_.state.processes)
    if (std::find(p.types.begin(), p.types.end(), type) != p.types.end()) return &p;
  return nullptr;
}

bool Supervisor::silent(const std::string& type) const {
  const Process* p = holder(type);
  return p != nullptr && p->state == RunState::Running &&
         (stopped(p->id.pid) || silent_instances_.count(run_.instanceOf(type)) > 0);
}

void Supervisor::connectPending() {
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (silent(it->link.out_type) || silent(it->link.in_type)) {
      ++it;
      continue;
    }
    try {
      connectLink(run_, it->link);
      it = pending_.erase(it);
    } catch (const std::exception& error) {
      if (!it->told) warn(std::string(error.what()) + "; tried again each second");
      it->told = true;
      ++it;
    }
  }
}

std::string Supervisor::note() const {
  std::string text;
  for (const Process& p : run_.state.processes) {
    std::string what;
    const auto it = watched_.find(p.name);
    const bool waits = it != watched_.end() && it->second.waits;
    if (waits && (p.state == RunState::Restarting || p.state == RunState::Starting)) {
      what = "waits for the name server";
    } else if (p.state == RunState::Restarting) {
      const double left = it == watched_.end() ? 0 : std::max(0.0, it->second.due - run_.seconds());
      what = "restarting in " + secondsText(left);
    } else if (p.state == RunState::Failed) {
      what = "given up";
    } else if (p.state == RunState::Exited) {
      what = "gone";
    } else {
      continue;
    }
    text += (text.empty() ? "" : ", ") + p.name + " " + what;
  }
  std::set<std::string> told;
  for (const Pending& pending : pending_)
    if (const std::string what = pending.waiter + " waits for " + pending.peer; told.insert(what).second)
      text += (text.empty() ? "" : ", ") + what;
  return text;
}

}  // namespace navsys
