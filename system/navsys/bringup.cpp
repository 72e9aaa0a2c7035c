// Bringing the components up: their programs (or one rtc-manager with the
// modules), their names, the keeper and panel that Navbridge starts, the
// connections, the activation.
#include "run.h"

#include <rtc/Manager.h>
#include <rtc/detail/sockets.h>

#include <unistd.h>

#include <cstdlib>
#include <map>

namespace navsys {

namespace {

// The name under which our rtc-manager binds itself.
const char manager_name[] = "guidance";

}  // namespace

// Starts one program in the run directory and records it. The reference returned points into
// run.state.processes, so it must not be kept across another launch or adoptHelper, either of
// which may move the records.
Process& launch(Run& run, Role role, const std::string& name, const std::string& program, std::vector<std::string> args,
                const Env& env) {
  if (access(program.c_str(), X_OK) != 0) throw Failure("missing program " + program + " (is the system built?)");
  Process p;
  p.role = role;
  p.name = name;
  p.program = program;
  p.args = std::move(args);
  p.log = run.logPath(name);
  p.id = spawn(p.program, p.args, run.dir, p.log, env);
  // Recorded and saved as soon as it is spawned: if a later step throws, up() takes down what the
  // state holds, and navsys down works from the saved file.
  run.state.processes.push_back(p);
  run.save();
  say("started " + name + " (pid " + std::to_string(p.id.pid) + ", log " + p.log + ")");
  return run.state.processes.back();
}

Env programEnv() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as no display. The empty result also tells
  // startComponents that there is a display, so it then leaves out its message.
  if ((x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0')) return {};
  return {{"QT_QPA_PLATFORM", "offscreen"}};
}

std::string exitText(const Process& p) {
  // Codes above 128 follow the shell's convention of 128 plus the signal, so 137 reads as signal
  // 9. This test comes first, before the plain exit codes; a negative code falls through to the
  // bare "ended".
  if (p.exit_code > 128) return "was killed by signal " + std::to_string(p.exit_code - 128);
  if (p.role != Role::NameServer && p.exit_code == RTC::kNameServerSilentExit)
    return "ended with exit code " + std::to_string(p.exit_code) + " (no name server answered it)";
  if (p.exit_code >= 0) return "ended with exit code " + std::to_string(p.exit_code);
  return "ended";
}

// One look at the name server, repeated by startComponents until it returns true. The caller keeps
// pids and manager_bound between looks, so what one look finds still counts in the next. It throws
// as soon as a program or the manager has ended while still starting, rather than letting the
// whole wait run out.
bool namesKnown(Run& run, std::map<std::string, long>& pids, bool* manager_bound) {
  for (Process& p : run.state.processes) {
    if ((p.role == Role::Program || p.role == Role::Manager) && p.state == RunState::Starting && ended(p)) {
      p.state = RunState::Exited;
      throw Failure(p.name + " " + exitText(p) + " before it came up; the end of its log " + p.log + ":\n" +
                    tail(p.log));
    }
  }
  std::vector<rtc_client::Entry> entries;
  try {
    entries = run.client().list();
  } catch (const rtc_client::Error&) {
    return false;  // the name server is busy or restarting: look again
  }
  for (const rtc_client::Entry& e : entries) {
    // Names of other hosts and names left by components that no longer answer say nothing about
    // the processes started here.
    if (e.host != run.state.host || e.state == rtc_client::State::Dead || e.state == rtc_client::State::NoAnswer)
      continue;
    const std::string name = e.host + "/" + e.name;
    if (e.kind == rtc_client::Entry::Kind::Manager) {
      if (e.name == manager_name) *manager_bound = true;
      continue;
    }
    // A component is asked for its profile once. One whose profile call fails stays out of pids,
    // so the next look asks it again.
    if (pids.count(e.path) > 0) continue;
    rtc_client::ComponentInfo profile;
    try {
      profile = run.client().profile(name);
    } catch (const rtc_client::Error&) {
      continue;
    }
    pids[e.path] = profile.pid;
    // The process id ties a bound name to the program launched for it. Only the first name found
    // is taken, since a record that has an instance is passed over.
    for (Process& p : run.state.processes)
      if (p.role == Role::Program && p.id.pid == profile.pid && p.instances.empty()) {
        p.instances.push_back(name);
        p.types.push_back(profile.type);
        p.state = RunState::Running;
        run.save();
        // How long this start of it took, the first or a restart.
        say(p.name + " is up as " + name + " (" + secondsText(uptime(p.id).value_or(0)) + ")");
      }
  }
  for (const Process& p : run.state.processes)
    if (p.role == Role::Program && p.state == RunState::Starting && p.instances.empty()) return false;
  // Without an rtc-manager record the programs alone decide; with one, its own name must be bound
  // too, because loadModules addresses it by that name.
  return run.find(Role::Manager, "rtc-manager") == nullptr || *manager_bound;
}

namespace {

std::string stillDown(const Run& run) {
  std::string text;
  for (const Process& p : run.state.processes)
    if (p.role == Role::Program && p.instances.empty())
      text += "\n  " + p.name + " (pid " + std::to_string(p.id.pid) + ") has not bound its name; the end of " + p.log +
              ":\n" + tail(p.log);
  return text;
}

}  // namespace

// Loads each module into the running manager and creates one component of it. The instances and
// types lists grow together, so the same index in both describes one component. The state is saved
// after each module, so a failure halfway leaves the earlier ones on record.
void loadModules(Run& run, Process& manager, const std::vector<std::string>& modules) {
  const std::string address = run.state.host + "/" + manager_name;
  for (const std::string& type : modules) {
    try {
      // The init function's name is the type with "Init" added, so a type "Foo" needs a module
      // that offers "FooInit".
      run.client().load(address, run.layout.module(type), type + "Init");
      std::string instance = run.client().create(address, type);
      // A name that comes back without a host gets ours in front: on host "alpha", "Foo0" becomes
      // "alpha/Foo0", the form namesKnown records for programs.
      if (instance.find('/') == std::string::npos) instance = run.state.host + "/" + instance;
      manager.instances.push_back(instance);
      manager.types.push_back(type);
      run.save();
      say(type + " is up as " + instance + " in rtc-manager");
    } catch (const rtc_client::Error& error) {
      throw Failure("cannot bring up the module " + type + ": " + error.what() + "\nthe end of " + manager.log + ":\n" +
                    tail(manager.log));
    }
  }
  manager.state = RunState::Running;
  run.save();
}

// For (true, false) this gives -o navbridge.start_keeper:yes -o navbridge.start_panel:no. Both are
// always spelled out, so neither is left to a configuration file.
std::vector<std::string> bridgeStarts(bool keeper, bool panel) {
  return {"-o", std::string("navbridge.start_keeper:") + (keeper ? "yes" : "no"), "-o",
          std::string("navbridge.start_panel:") + (panel ? "yes" : "no")};
}

// Finds a helper that the bridge started itself, so there is no spawn to take its process id from.
// A helper that does not appear is only warned of, and the caller decides what that means.
bool adoptHelper(Run& run, pid_t group, const std::string& log, const std::string& name) {
  std::vector<ProcessId> found;
  waitFor(3, [&] { return !(found = findInGroup(group, name)).empty(); });
  if (found.empty()) {
    warn(name + " did not start, or ended at once; see " + log + ":\n" + tail(log));
    return false;
  }
  // An existing record of that name is updated in place, so adopting a helper again does not list
  // it twice.
  Process* p = run.find(Role::Helper, name);
  if (p == nullptr) {
    run.state.processes.emplace_back();
    p = &run.state.processes.back();
    p->role = Role::Helper;
    p->name = name;
  }
  p->program = run.dir + "/" + name;
  p->log = log;
  p->id = found.front();
  p->state = RunState::Running;
  run.save();
  return true;
}

// Launches the programs and then the manager, waits until their names are bound, loads the
// modules, and last adopts the bridge's helpers. A failure at any step throws and leaves what was
// started in run.state, which up() then takes down.
void startComponents(Run& run, const SystemFile& system) {
  const Env env = programEnv();
  if (!env.empty()) {
    say("no display (neither DISPLAY nor WAYLAND_DISPLAY is set): the panel runs on Qt's offscreen "
        "platform, unseen");
  }
  // A second for a component in a long cycle to end once asked, so that the
  // system goes down quickly; an -o of the user's comes later and wins.
  std::vector<std::string> args = {"-o", "manager.grace_time:1"};
  if (!run.options.rtc_config.empty()) args.insert(args.end(), {"-f", run.options.rtc_config});
  for (const std::string& o : run.options.rtc_options) args.insert(args.end(), {"-o", o});
  // These two follow the user's options because a later -o wins: every component must use the name
  // server this run waits at.
  args.insert(args.end(), {"-o", "corba.nameservers:" + run.state.nameserver});
  // Their own sockets in the run directory's, whatever the name server.
  args.insert(args.end(), {"-o", "corba.socket_dir:" + RTC::sockets::socketDir(run.dir)});

  std::vector<std::string> modules;
  for (const Component& c : system.components) {
    if (run.options.modules && c.module) {
      modules.push_back(c.type);
    } else if (c.type == system.bridge.type) {
      // Its keeper and panel, whatever a configuration of the user's says:
      // the system runs on them.
      std::vector<std::string> bridge_args = args;
      for (std::string& arg : bridgeStarts(true, true)) bridge_args.push_back(std::move(arg));
      launch(run, Role::Program, c.type, run.layout.program(c.type), bridge_args, env);
    } else {
      launch(run, Role::Program, c.type, run.layout.program(c.type), args, env);
    }
  }
  if (!modules.empty()) {
    for (const std::string& type : modules)
      if (access(run.layout.module(type).c_str(), R_OK) != 0)
        throw Failure("missing module " + run.layout.module(type) + " (is the system built?)");
    std::vector<std::string> manager_args = args;
    manager_args.insert(manager_args.end(), {"-o", std::string("manager.name:") + manager_name});
    // rtc-manager loads modules only from the folders it is told of.
    std::string dirs;
    // Each module adds its folder, so "/a/x.so" and "/b/y.so" give "/a,/b"; two modules in one
    // folder name it twice.
    for (const std::string& type : modules) {
      const std::string module = run.layout.module(type);
      dirs += (dirs.empty() ? "" : ",") + module.substr(0, module.rfind('/'));
    }
    manager_args.insert(manager_args.end(), {"-o", "manager.modules.load_path:" + dirs});
    launch(run, Role::Manager, "rtc-manager", run.layout.rtc_manager, manager_args, env);
  }

  std::map<std::string, long> pids;
  bool manager_bound = false;
  if (!waitFor(
          run.options.wait, [&] { return namesKnown(run, pids, &manager_bound); }, Wait::Stoppable, 0.2)) {
    // Asked first, so that a stop by the user is not reported as components that came up too
    // slowly.
    if (stop_requested) throw Failure("stopped while the components were coming up");
    std::string what = stillDown(run);
    if (Process* m = run.find(Role::Manager, "rtc-manager"); m != nullptr && !manager_bound)
      what += "\n  rtc-manager (pid " + std::to_string(m->id.pid) + ") has not bound its name; the end of " + m->log +
              ":\n" + tail(m->log);
    throw Failure("not every component came up within " + std::to_string(static_cast<int>(run.options.wait)) +
                  " s at the name server " + run.state.nameserver + ":" + what);
  }
  // Only now, since the manager is reached through the name it has just bound.
  if (Process* m = run.find(Role::Manager, "rtc-manager")) loadModules(run, *m, modules);
  // The keeper and the panel, found in the bridge's process group.
  if (const Process* bridge = run.find(Role::Program, system.bridge.type)) {
    // Copies: a new record may move the bridge's.
    const pid_t group = bridge->id.pid;
    const std::string log = bridge->log;
    for (const std::string& name : {system.bridge.keeper, system.bridge.panel}) adoptHelper(run, group, log, name);
    // After the adoption, because the check compares the segment's creator with the keeper's
    // recorded process id; with no keeper on record it accepts any process of this user as the
    // creator.
    checkBlock(run);
  }
}

// Joins the two ports by names of the form INSTANCE:PORT, such as "alpha/Foo0:out". The instances
// are looked up by type, so the components must be up before this is called.
void connectLink(Run& run, const Link& link) {
  const std::string out = run.instanceOf(link.out_type) + ":" + link.out_port;
  const std::string in = run.instanceOf(link.in_type) + ":" + link.in_port;
  try {
    run.client().connect(out, in);
  } catch (const rtc_client::Error& error) {
    throw Failure(error.what());  // "cannot connect OUT to IN: why"
  }
  say("connected " + out + " -> " + in);
}

void activateType(Run& run, const std::string& type) {
  const std::string instance = run.instanceOf(type);
  try {
    run.client().activate(instance);
  } catch (const rtc_client::Error& error) {
    throw Failure(error.what());  // "cannot activate INSTANCE: why"
  }
  // Recorded only after the call succeeded, so the list holds the instances really activated, in
  // the order it was done.
  run.state.activated.push_back(instance);
  run.save();
  say("activated " + instance);
}

// Makes all the connections before the first activation, so that no component becomes active with
// its links still missing. Activation follows the order of the system file, and the first failure
// throws and leaves the rest undone.
void wire(Run& run, const SystemFile& system) {
  for (const Link& link : system.links) connectLink(run, link);
  for (const std::string& type : system.activation) activateType(run, type);
}

}  // namespace navsys
