// The programs navsys runs, as a table with the state of each, kept in a
// state file of the run directory so that `navsys down` and `navsys status`
// from another shell find them.
#ifndef NAVSYS_PROCESSES_H
#define NAVSYS_PROCESSES_H

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace navsys {

// A process as the kernel knows it: its id, and what it runs and where,
// so that a recycled id is never taken for it. The start time is kept too,
// but it reads differently from another time namespace (`unshare --time`),
// so the program and the directory are what tell a process wherever it is
// looked at from; an id without them is known by its start time alone.
struct ProcessId {
  pid_t pid = 0;
  unsigned long long start = 0;  // clock ticks after boot, as its starter saw them
  std::string exe;               // the program it runs
  std::string dir;               // its working directory
};

// The start time of a running process; nothing once it is gone (or a zombie).
std::optional<unsigned long long> startTime(pid_t pid);
// The process `pid` as it runs now; nothing once it is gone.
std::optional<ProcessId> lookAt(pid_t pid);
bool alive(const ProcessId& id);
// Sends `sig` to the process, through a pidfd opened before it is checked
// to be `id`, so that no process that took its id since gets it. False
// when it is gone.
bool signalProcess(const ProcessId& id, int sig);
// Stopped by a signal (SIGSTOP, SIGTSTP) or a tracer.
bool stopped(pid_t pid);
// Held in a tracing stop by a tracer of its own making: a sanitizer's leak
// check at the end of the process stops its threads so. Such a stop ends
// by itself.
bool tracedByItself(pid_t pid);
// The process group and command name of a process.
std::optional<std::pair<pid_t, std::string>> groupAndName(pid_t pid);
// Every live process of a process group named `name`.
std::vector<ProcessId> findInGroup(pid_t group, const std::string& name);
// Every live process but this one working in `dir` that runs one of
// `programs` or a program file of `dir` itself.
std::vector<ProcessId> runningIn(const std::string& dir, const std::vector<std::string>& programs);

enum class Role {
  NameServer,  // an omniNames navsys started
  Program,     // a component program
  Manager,     // an rtc-manager holding components as modules
  Helper,      // started by Navbridge: the keeper and the panel; and the map
  Simulator,   // nmea-sim driving the vehicle of --simulate
};
const char* roleName(Role role);

// Restarting: dead, navsys starts it again after a pause. Failed: dead
// and given up (it kept dying).
enum class RunState { Starting, Running, Exited, Stopped, Restarting, Failed };
const char* runStateName(RunState state);

struct Process {
  Role role = Role::Program;
  std::string name;     // "Waycalc", "rtc-manager", "Navpanel", "omniNames"
  std::string program;  // path it was started from
  std::vector<std::string> args;
  std::string log;  // path of its console log
  ProcessId id;
  RunState state = RunState::Starting;
  int exit_code = -1;                  // once Exited: 128 + N for signal N
  std::vector<std::string> instances;  // components it holds: "vm/Waycalc0"
  std::vector<std::string> types;      // their types, as their profiles say: "Waycalc"
  int restarts = 0;                    // times navsys has started it again
};

// Seconds since the process started, as this process's clock tells; nothing
// once it is gone.
std::optional<double> uptime(const ProcessId& id);

// Starts `program` with `args` in `dir`, standard output and error
// appended to `log`, standard input from /dev/null, in a process group of
// its own, with `env` added to navsys's environment. Throws
// std::runtime_error when it cannot be started.
ProcessId spawn(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                const std::string& log, const std::vector<std::pair<std::string, std::string>>& env);

// Reaps `p` if it is a child that has ended; true when it has ended (its
// exit code then set).
bool ended(Process& p);
// Sends `sig` to the process group of `p` (the process and what it started).
void signalGroup(const Process& p, int sig);

// The last `lines` lines of a file, for error messages.
std::string tail(const std::string& path, int lines = 8);

// What navsys keeps in the run directory.
struct State {
  ProcessId navsys;        // the `navsys up` that owns the run
  std::string nameserver;  // "host:port" the system uses
  bool nameserver_started = false;
  std::string host;                    // this host's name in the naming service
  std::vector<std::string> activated;  // instances, in activation order
  std::string picture;                 // the track picture to draw at the end; empty: none
  std::string line;                    // the status line navsys up showed last, its messages included
  long track_from = 1;                 // this run's first line in the track log, which grows across runs
  // When the fix and the course result in the block last came, in seconds
  // since the epoch, as navsys up's watch saw them; nothing before one came.
  std::optional<double> fix_at, course_at;
  std::vector<Process> processes;
};

// Written whole into a new file, then renamed: a reader never sees half.
void writeState(const std::string& path, const State& state);
// Nothing when there is no state file; throws std::runtime_error when it
// cannot be read. Its processes are known by their programs and the
// directory of the state file, where navsys starts them all.
std::optional<State> readState(const std::string& path);

}  // namespace navsys

#endif
