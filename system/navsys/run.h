// One run of the system: what navsys knows about it while it brings it
// up, watches it and takes it down.
#ifndef NAVSYS_RUN_H
#define NAVSYS_RUN_H

#include "block.h"
#include "block_key.h"
#include "layout.h"
#include "options.h"
#include "processes.h"
#include "system_file.h"

#include <rtc/client/client.h>

#include <csignal>
#include <functional>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace navsys {

// Set by SIGINT, SIGTERM and SIGHUP: take the system down.
extern volatile std::sig_atomic_t stop_requested;
void catchStopSignals();

// A failure that ends navsys; what() is the whole message.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void say(const std::string& line);        // progress, on standard output
std::string secondsText(double seconds);  // "3.2 s"
void warn(const std::string& line);       // on standard error

std::string trackLogOf(const std::string& dir);

struct Run {
  Options options;
  Layout layout;
  SystemFile system;  // resolved for this run's fix source
  State state;
  std::string dir;  // the run directory, absolute
  std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
  // An earlier run in the directory did not end in order.
  bool recovered = false;
  // Seconds since up when the course result in the block came, as the
  // watch saw it; for the age of the decision in the track picture.
  std::optional<double> last_course;
  // The device GPS reads, on a run with the receiver.
  std::string receiver_device;
  // Fixes the track log's writer could not write, as the watch last saw.
  long log_lost = 0;
  // The run directory's lock (navsys.lock), held to the end of navsys up.
  int lock = -1;
  // The shared block's key, and the one refused when it had to change.
  BlockKey block_key;
  // Called by the watch loop once a second (the hosts of a system over several).
  std::function<void()> each_second;

  std::string statePath() const { return dir + "/navsys.state"; }
  std::string trackLog() const { return trackLogOf(dir); }
  // What the last take-down had to force, a line each; there only when it had to.
  std::string forcedPath() const { return dir + "/navsys.forced"; }
  std::string logPath(const std::string& name) const { return dir + "/logs/" + name + ".log"; }
  // The simulated vehicle's state, written by nmea-sim after each fix.
  std::string vehiclePath() const { return dir + "/vehicle.state"; }
  double seconds() const;
  void save() const { writeState(statePath(), state); }

  // The client of the system's name server, made on first use.
  rtc_client::Client& client();
  // A new client on next use (after the name server came back).
  void dropClient() { client_.reset(); }
  // Calls of a second at most from here on (for the take-down).
  void shortCalls() {
    call_timeout_ = 1;
    client_.reset();
  }
  Process* find(Role role, const std::string& name);
  // "vm/Waycalc0" of a component type, empty when it has none.
  std::string instanceOf(const std::string& type) const;

 private:
  std::unique_ptr<rtc_client::Client> client_;
  double call_timeout_ = 5;
};

// Waits up to `seconds` for `condition`, looking every `poll` seconds.
// A stoppable wait gives up early when a stop is requested.
enum class Wait { Stoppable, Through };
bool waitFor(double seconds, const std::function<bool()>& condition, Wait kind = Wait::Stoppable, double poll = 0.1);

// The steps of a run, in their files.
// The run directory `dir` as navsys may use it, its canonical path: when
// `make`, made (0700, with its missing parents) if it is not there; taken
// only when it and the directories above it are the user's (or root's)
// and no one else may write them. Without `make`, a directory that is not
// there comes back as it is (nothing runs there). Throws Failure naming
// the owner or mode that is refused, or, with `dir` empty (no home for the
// default), saying to pass --run-dir.
std::string takeRunDir(const std::string& dir, bool make);  // run_dir.cpp
void prepareRunDir(Run& run);                               // run_dir.cpp
// For navsys down: the run directory's lock taken into run.lock when no
// navsys up holds it (nothing then); else the pid of the one that does, as
// the kernel's table of locks says (0 when it does not say). Throws
// Failure when the lock cannot be tried.
std::optional<pid_t> lockOrHolder(Run& run);  // run_dir.cpp
// Who holds the run directory's lock, without trying to take it; 0 when
// nobody does.
pid_t lockHeldBy(const Run& run);  // run_dir.cpp
// The track log of a run directory; it grows across runs.
std::string trackLogOf(const std::string& dir);  // run_dir.cpp
// Lines in a file, a torn last one counted (0 when there is none).
long linesIn(const std::string& path);  // run_dir.cpp
// "the track log is DIR/datalog.txt, this run from line N ...": where the
// track logs are; `from_line` 0 when no run is known.
std::string trackLogPlace(const std::string& dir, long from_line);  // run_dir.cpp
void ensureNameServer(Run& run);                                    // nameserver.cpp
// The directory of the name server's socket, where the programs' sockets
// go too; empty for a name server on TCP.
std::string socketDirOf(const Run& run);  // nameserver.cpp
bool stopNameServer(Run& run);            // nameserver.cpp; false when it had to be killed
// The one navsys started, again on its port and with its data directory.
void restartNameServer(Run& run, Process& p);              // nameserver.cpp
void startComponents(Run& run, const SystemFile& system);  // bringup.cpp
void wire(Run& run, const SystemFile& system);             // bringup.cpp

// Pieces of bringing up that a restart uses again (bringup.cpp).
using Env = std::vector<std::pair<std::string, std::string>>;
// Starts a program in the run directory with its console in its log, and
// adds it to the state.
Process& launch(Run& run, Role role, const std::string& name, const std::string& program, std::vector<std::string> args,
                const Env& env);
// What navsys adds to a program's environment: Qt's offscreen platform
// when there is no display.
Env programEnv();
// "was killed by signal 9", "ended with exit code 1"
std::string exitText(const Process& p);
// Whether every program has its component and the manager is bound,
// learning instance names from the pids the components report. Throws
// Failure when a program that is starting has ended.
bool namesKnown(Run& run, std::map<std::string, long>& pids, bool* manager_bound);
// Loads each module type into the manager and creates its component.
void loadModules(Run& run, Process& manager, const std::vector<std::string>& modules);
void connectLink(Run& run, const Link& link);
// The tiles file of --tiles, absolute, once it is a readable SQLite
// database; throws Failure (map.cpp).
std::string checkedTiles(const std::string& path);
// With --map: Navmap in the run directory, a helper like the panel
// (map.cpp).
void startMap(Run& run);
// navsys map --png: the map of the system running in the run directory.
int mapPicture(const Options& options);  // map.cpp
// The options that tell the bridge whether to start the keeper and the
// panel: "-o navbridge.start_keeper:yes|no -o navbridge.start_panel:yes|no".
std::vector<std::string> bridgeStarts(bool keeper, bool panel);
// Waits a few seconds for the helper `name` in the bridge's process group
// `group` (its console in the bridge's `log`) and keeps it in the state as
// a Helper: the record it had, if any, now with this process. False, told,
// when none started. A new record may move the others.
bool adoptHelper(Run& run, pid_t group, const std::string& log, const std::string& name);
// Activates the instance of a type and adds it to run.state.activated.
void activateType(Run& run, const std::string& type);
void watch(Run& run);  // watch.cpp

// The simulated vehicle of --simulate (simulate.cpp). Starts nmea-sim on
// the run's block and makes its terminal the receiver GPS reads.
void startVehicle(Run& run);
// " | vehicle 123.4 m from the target", as the simulator last wrote it;
// empty before it knows a target.
std::string vehicleNote(const Run& run);
// That distance in metres; nothing on a run without a simulated vehicle
// or before it knows a target.
std::optional<double> vehicleDistance(const Run& run);
// "the vehicle came within 12.3 m of the target", at the end of a run.
std::string vehicleSummary(const Run& run);
// What taking the system down had to force (programs killed, the block
// removed by navsys); empty when everything ended in order.
using Forced = std::vector<std::string>;
// Takes down every process of run.state, whoever started them (navsys up
// its children, navsys down what a state file names); a part of a system
// is taken down by a Run whose state holds that part.
Forced teardown(Run& run);  // teardown.cpp
// 0 when nothing was forced; else 1, having said what was.
int downCode(const Forced& forced);

int up(const Options& options);  // commands.cpp
int down(const Options& options);
int status(const Options& options);
int logs(const Options& options);  // logs.cpp
// navsys route FILE: the route handed to the navsys up of the run directory.
int giveRoute(const Options& options);  // route_command.cpp
int operate(const Options& options);    // operator.cpp: target, start, stop, mode
int panel(const Options& options);      // panel.cpp

}  // namespace navsys

#endif
