// navsys up, down and status.
#include "hosts.h"
#include "run.h"
#include "run_files.h"
#include "receiver_source.h"
#include "status_report.h"

#include <rtc/detail/sockets.h>
#include <rtc/detail/transport.h>

#include <omniORB4/CORBA.h>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>

namespace navsys {

namespace {

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

// "dialout", the group that owns the device; its number when it has no name.
std::string groupName(gid_t gid) {
  if (const group* g = getgrgid(gid)) return g->gr_name;
  return std::to_string(gid);
}

// A missing or unusable receiver is told before anything starts.
void checkReceiver(const std::string& device) {
  struct stat info;
  if (stat(device.c_str(), &info) != 0)
    throw Failure("no receiver at " + device + " (" + std::strerror(errno) +
                  "): plug it in, name its device (navsys up --receiver DEVICE), or leave out --receiver to "
                  "replay the bundled route");
  if (!S_ISCHR(info.st_mode)) throw Failure(device + " is no character device, so no serial receiver");
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    std::string what = "cannot open the receiver " + device + " for reading and writing (" + std::strerror(error) + ")";
    if (error == EACCES) {
      const std::string group = groupName(info.st_gid);
      what +=
          ": it belongs to the group " + group + "; join it (sudo usermod -aG " + group + " $USER) and log in again";
    }
    throw Failure(what);
  }
  // A serial receiver is a terminal; /dev/null and its kin are not.
  const bool terminal = isatty(fd) == 1;
  close(fd);
  if (!terminal) throw Failure(device + " is not a terminal: is this the receiver?");
}

std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  return std::string(getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".") + "/" + path;
}

// The receiver GPS is to read: --receiver's DEVICE, else gps.device of -f
// or -o, else the system file's; absolute, as GPS runs in the run directory.
// A network source is taken as it is named.
std::string receiverDevice(const Options& options, const std::string& system_device) {
  const std::string& named = !options.receiver_device.empty()     ? options.receiver_device
                             : !options.configured_device.empty() ? options.configured_device
                                                                  : system_device;
  return isNetworkSource(named) ? named : absolute(named);
}

// The state file of the run directory; an exit code when there is none to
// go on with (`nothing` when nothing runs), else -1.
int readRunState(Run& run, std::optional<State>* state, int nothing, bool tell = true) {
  try {
    // A directory others could change is no one's to trust.
    run.dir = takeRunDir(run.dir, false);
    // Another user's system: not ours to look at or take down.
    if (const std::string why = RTC::sockets::notOurs(run.dir); !why.empty())
      throw Failure("cannot use the system in " + run.dir + ": " + why);
    *state = readState(run.statePath());
  } catch (const std::exception& error) {
    warn("error: " + std::string(error.what()));
    return 1;
  }
  if (!*state) {
    if (tell) say("nothing runs in " + run.dir);
    return nothing;
  }
  return -1;
}

// What a navsys up wrote of its take-down.
Forced readForced(const Run& run) {
  Forced forced;
  std::optional<FileText> file;
  try {
    file = readRunFile(run.forcedPath());
  } catch (const std::exception& error) {
    forced.push_back(error.what());
  }
  std::istringstream in(file ? file->text : std::string());
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) forced.push_back(line);
  return forced;
}

// Longest wait for a navsys up asked to take its system down: its own
// take-down bounds each of its waits, and a slow host (a sanitizer's
// build, a loaded machine) may take several times their sum.
constexpr double up_wait = 30;
// A navsys up still stopped this long after SIGCONT is held, by a tracer
// say, and acts on no signal.
constexpr double held_wait = 0.5;

// Asks the navsys up `pid` to take the system down, continuing it when it
// is stopped. True when it has ended; false when it stays stopped or does
// not end in time, and has been killed, told in `forced`.
bool askUpToEnd(pid_t pid, Forced& forced) {
  const std::optional<ProcessId> up = lookAt(pid);
  if (!up) return true;  // ended just now
  const std::string who = "navsys up (pid " + std::to_string(pid) + ")";
  say("asking " + who + " to take the system down");
  signalProcess(*up, SIGTERM);
  signalProcess(*up, SIGCONT);
  std::optional<std::chrono::steady_clock::time_point> stopped_since;
  bool held = false;
  const bool ended = waitFor(
      up_wait,
      [&] {
        if (!alive(*up)) return true;
        if (!stopped(pid) || tracedByItself(pid)) {
          stopped_since.reset();
          return false;
        }
        signalProcess(*up, SIGCONT);
        const auto now = std::chrono::steady_clock::now();
        if (!stopped_since) stopped_since = now;
        held = now - *stopped_since > std::chrono::duration<double>(held_wait);
        return held;
      },
      Wait::Through, 0.05);
  if (ended && !held) return true;
  warn(who + (held ? " stays stopped" : " has not ended within " + secondsText(up_wait)) +
       "; killing it and taking the system down from its state file");
  signalProcess(*up, SIGKILL);
  if (!waitFor(
          2, [&] { return !alive(*up); }, Wait::Through))
    throw Failure(who + " does not end even on SIGKILL");
  forced.push_back(who + " had to be killed");
  return false;
}

// Takes down what run.state holds from this navsys, with `forced` what was
// forced before; the exit code.
int takeDownFromState(Run& run, Forced forced) {
  try {
    run.layout = findLayout();
  } catch (const std::exception& error) {
    warn(std::string(error.what()) + "; no track picture");
    run.state.picture.clear();
  }
  const Forced rest = teardown(run);
  forced.insert(forced.end(), rest.begin(), rest.end());
  return downCode(forced);
}

}  // namespace

int up(const Options& options) {
  Run run;
  run.options = options;
  run.options.replay = absolute(options.replay);
  run.options.system_file = absolute(options.system_file);
  run.dir = options.run_dir;
  catchStopSignals();
  if (const LayoutNote note = layoutNote(options); !note.text.empty()) (note.warning ? warn : say)(note.text);
  try {
    startBroker(options.ssl, options.host.empty() ? std::string() : options.endpoint);
    run.layout = findLayout();
    const SystemFile file =
        readSystemFile(run.options.system_file.empty() ? run.layout.system_file : run.options.system_file);
    const SystemFile system =
        hostPart(options, file.resolved(options.receiver ? file.receiver_source : file.replay_source));
    // On a host of several, the receiver is the source's host's.
    const std::string& source = options.receiver ? file.receiver_source : file.replay_source;
    const bool source_here = std::any_of(system.components.begin(), system.components.end(),
                                         [&](const Component& c) { return c.type == source; });
    if (options.receiver && !options.simulate && source_here) {
      const std::string device = receiverDevice(options, file.receiver_device);
      // A network source comes and goes while the system runs: GPS tells its state.
      if (!isNetworkSource(device)) {
        checkReceiver(device);
        run.receiver_device = device;
      }
      // Last, so that they have the last word over -f and -o.
      run.options.rtc_options.push_back("gps.device:" + device);
      if (!options.baud.empty()) run.options.rtc_options.push_back("gps.baud:" + options.baud);
    }
    run.system = system;
    if (!options.tiles.empty()) run.options.tiles = checkedTiles(options.tiles);

    prepareRunDir(run);
    if (options.simulate) startVehicle(run);
    run.state.navsys = lookAt(getpid()).value_or(ProcessId{});
    run.state.nameserver = options.nameserver.empty() ? defaultNameServer(run.dir) : options.nameserver;
    run.state.host = hostName();
    if (!options.no_picture)
      run.state.picture = options.picture.empty() ? run.dir + "/track.png" : absolute(options.picture);
    run.save();
    say("run directory " + run.dir);

    beginHost(run);
    ensureNameServer(run);
    startComponents(run, system);
    wire(run, system);
    if (options.map) startMap(run);
  } catch (const std::exception& error) {
    warn("error: " + std::string(error.what()));
    if (!run.state.processes.empty() || !run.state.activated.empty()) teardown(run);
    return 1;
  }
  // Its status object goes from the name server once the host is down.
  HostKeeper hosts(run);
  run.each_second = [&] { hosts.look(); };
  watch(run);
  hosts.stopKeeping();
  return downCode(teardown(run));
}

int down(const Options& options) {
  Run run;
  run.options = options;
  run.dir = options.run_dir;
  std::optional<State> state;
  if (const int code = readRunState(run, &state, 0); code >= 0) return code;
  catchStopSignals();
  Forced forced;
  try {
    std::optional<pid_t> holder = lockOrHolder(run);
    // One that holds no lock: started by a navsys before the lock.
    if (!holder && alive(state->navsys)) holder = state->navsys.pid;
    if (holder) {
      // The navsys that brought it up takes it down, as on Ctrl-C, and
      // leaves what it had to force in a file.
      std::error_code ignored;
      std::filesystem::remove(run.forcedPath(), ignored);
      if (askUpToEnd(*holder != 0 ? *holder : state->navsys.pid, forced)) {
        if (!readState(run.statePath())) {
          const Forced told = readForced(run);
          if (told.empty()) say("down");
          return downCode(told);
        }
        warn("navsys up ended without taking everything down; doing it now");
      }
      // Ours now, so that no navsys up starts while this one takes the
      // system down. The last of an ended process's threads may still
      // hold it for a moment.
      std::optional<pid_t> other;
      if (!waitFor(
              2, [&] { return !(other = lockOrHolder(run)); }, Wait::Through, 0.05))
        throw Failure("navsys up (pid " + std::to_string(*other) + ") holds " + run.dir + "/navsys.lock");
      state = readState(run.statePath());
      if (!state) return downCode(forced);
    }
  } catch (const std::exception& error) {
    warn("error: " + std::string(error.what()));
    return 1;
  }
  run.state = *state;
  return takeDownFromState(run, forced);
}

int status(const Options& options) {
  Run run;
  run.dir = options.run_dir;
  std::optional<State> state;
  if (const int code = readRunState(run, &state, 3, !options.json); code >= 0) {
    if (options.json && code == 3) std::fputs(nothingRunsJson(run.dir).c_str(), stdout);
    return code;
  }
  run.state = *state;
  const StatusReport report = gatherStatus(run);
  if (options.json)
    std::fputs(statusJson(report).c_str(), stdout);
  else
    printStatusTable(report);
  return report.all_running ? 0 : 1;
}

}  // namespace navsys
