/*
 * Starts processes, recognises them again later and signals them, using what /proc tells about
 * each. A process is known by more than its id, because the kernel hands ids out again: its start
 * time, program and working directory go with it, and signals are sent after comparing these with
 * the live process. Each started program leads its own process group, which is what lets a signal
 * reach its children too. The records are kept in a tab-separated state file, so that another
 * navsys can take up processes that are not its children; the writer and the reader of that file
 * must agree on field order and count.
 */
#include "processes.h"

#include "console.h"

#include "run_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace navsys {

namespace {

// Fields of /proc/PID/stat after the command name, which is in
// parentheses and may hold blanks.
bool readStat(pid_t pid, std::string* name, char* state, pid_t* group, unsigned long long* start) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return false;
  // The last closing parenthesis ends the name, since the name may hold parentheses itself: "12
  // (a) b) S 1 12" gives "a) b" and the rest starts at S.
  const auto open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  if (name != nullptr) *name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 2));
  char s = 0;
  long ppid = 0, pgrp = 0;
  rest >> s >> ppid >> pgrp;
  // Fields 6 to 21, then the start time (field 22).
  std::string skip;
  // The stream began at field 3, and the state, parent and group took fields 3 to 5, so sixteen
  // skips lead to field 22.
  for (int i = 6; i <= 21; ++i) rest >> skip;
  unsigned long long st = 0;
  rest >> st;
  // One check covers all the reads above. The state, group and start are stored only past it, but
  // the name has been stored already.
  if (!rest) return false;
  if (state != nullptr) *state = s;
  if (group != nullptr) *group = static_cast<pid_t>(pgrp);
  if (start != nullptr) *start = st;
  return true;
}

// Both tables are indexed by the enumerator's value, so their order must follow the enums. The
// words also go into the state file: changing one makes files already written unreadable.
const char* const role_names[] = {"nameserver", "program", "manager", "helper", "simulator"};
const char* const state_names[] = {"starting", "running", "exited", "stopped", "restarting", "failed"};

// The word's place in the table becomes the enumerator. An unknown word throws, and readState adds
// the file and line to the message.
template <class E, std::size_t N>
E fromName(const char* const (&names)[N], const std::string& word, const char* what) {
  for (std::size_t i = 0; i < N; ++i)
    if (word == names[i]) return static_cast<E>(i);
  throw std::runtime_error(std::string("unknown ") + what + " \"" + word + "\"");
}

// Nothing is escaped, so the words must not hold the separator. An empty list gives empty text,
// which split turns back into an empty list.
std::string join(const std::vector<std::string>& words, char separator) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) text += (i ? std::string(1, separator) : std::string()) + words[i];
  return text;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> words;
  if (text.empty()) return words;
  std::string word;
  std::istringstream in(text);
  while (std::getline(in, word, separator)) words.push_back(word);
  // getline yields nothing after a final separator, so the empty last word is added here. A
  // process line without types ends in a tab and still counts 13 fields.
  if (text.back() == separator) words.push_back("");
  return words;
}

}  // namespace

// In clock ticks since boot. A zombie keeps its /proc entry until it is reaped, but counts as gone
// here, and so in everything that asks through this function.
std::optional<unsigned long long> startTime(pid_t pid) {
  char state = 0;
  unsigned long long start = 0;
  if (pid <= 0 || !readStat(pid, nullptr, &state, nullptr, &start) || state == 'Z' || state == 'X') return std::nullopt;
  return start;
}

namespace {

// What a link of /proc/PID names; empty when it cannot be read (gone, a
// zombie, another user's).
std::string procLink(pid_t pid, const char* what) {
  char target[4096];
  const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/" + what).c_str(), target, sizeof target);
  // readlink cuts a long target without saying so, so a completely filled buffer is taken as
  // unreadable rather than as a wrong path.
  if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) return {};
  return std::string(target, static_cast<std::size_t>(n));
}

// The program a process runs, also when its file has been replaced since
// (a rebuild, the next run's copy of the keeper).
std::string exeOf(pid_t pid) {
  std::string exe = procLink(pid, "exe");
  const std::string deleted = " (deleted)";
  // The kernel adds this ending to the link once the file is unlinked or replaced: "/run/a/prog
  // (deleted)" becomes "/run/a/prog".
  if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
    exe.resize(exe.size() - deleted.size());
  return exe;
}

// `running` (a path the kernel resolved) is the program at `path`.
bool sameFile(const std::string& running, const std::string& path) {
  if (running.empty() || path.empty()) return false;
  if (running == path) return true;
  std::error_code error;
  // The kernel's path has its symbolic links resolved and the given one may not, so it is resolved
  // before the second comparison.
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  return !error && running == resolved.string();
}

// By what it runs and where, when these are known, else by its start time.
bool isProcess(pid_t pid, const ProcessId& id) {
  const auto start = startTime(pid);
  if (!start) return false;
  // A difference here is not yet a no: a process that has changed directory, or whose links cannot
  // be read, can still match by its start time below.
  if (!id.exe.empty() && !id.dir.empty() && sameFile(exeOf(pid), id.exe) && sameFile(procLink(pid, "cwd"), id.dir))
    return true;
  return *start == id.start;
}

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  // The same error as from a kernel that lacks the call, so signalProcess falls back to kill in
  // both cases.
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

std::optional<ProcessId> lookAt(pid_t pid) {
  const auto start = startTime(pid);
  if (!start) return std::nullopt;
  // The program and directory stay empty when their links cannot be read; isProcess then goes by
  // the start time alone.
  return ProcessId{pid, *start, exeOf(pid), procLink(pid, "cwd")};
}

std::optional<double> uptime(const ProcessId& id) {
  // The start time as this process's clock reads it, which may not be the
  // one its starter wrote.
  const auto start = alive(id) ? startTime(id.pid) : std::nullopt;
  if (!start) return std::nullopt;
  std::ifstream in("/proc/uptime");
  double since_boot = 0;
  if (!(in >> since_boot)) return std::nullopt;
  // Ticks become seconds: a start of 50000 at 100 ticks a second is 500 s after boot, so 620.5 s
  // since boot gives 120.5. Never below zero.
  return std::max(0.0, since_boot - static_cast<double>(*start) / sysconf(_SC_CLK_TCK));
}

bool alive(const ProcessId& id) { return id.pid > 0 && isProcess(id.pid, id); }

bool signalProcess(const ProcessId& id, int sig) {
  // The descriptor is opened before the identity is checked, and the signal goes through it. In
  // the other order the id could change hands between the check and the signal.
  const int fd = openPidfd(id.pid);
  if (fd < 0 && errno != ENOSYS) return false;  // gone
  // Checked once held: from here on the id cannot pass to another process.
  bool sent = alive(id);
#ifdef SYS_pidfd_send_signal
  if (sent && fd >= 0) sent = syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) == 0;
#endif
  if (sent && fd < 0) sent = kill(id.pid, sig) == 0;  // a kernel without pidfds
  if (fd >= 0) close(fd);
  return sent;
}

bool stopped(pid_t pid) {
  char state = 0;
  // T is a process stopped by a signal, t one stopped by its tracer.
  return readStat(pid, nullptr, &state, nullptr, nullptr) && (state == 'T' || state == 't');
}

namespace {

// A number field ("TracerPid:", "PPid:", "Tgid:") of /proc/PID/status; 0 when
// there is none.
pid_t statusField(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, field.size(), field) == 0) return static_cast<pid_t>(std::atol(line.c_str() + field.size()));
  return 0;
}

}  // namespace

bool tracedByItself(pid_t pid) {
  const pid_t tracer = statusField(pid, "TracerPid:");
  // The tracer is a thread of the process (same Tgid) or its child. For process 500 traced by 512,
  // a PPid of 500 in the status of 512 gives true.
  return tracer > 0 && (statusField(tracer, "Tgid:") == pid || statusField(tracer, "PPid:") == pid);
}

std::optional<std::pair<pid_t, std::string>> groupAndName(pid_t pid) {
  std::string name;
  pid_t group = 0;
  if (!readStat(pid, &name, nullptr, &group, nullptr)) return std::nullopt;
  return std::make_pair(group, name);
}

namespace {

// Calls `each` with every process id in /proc.
template <class F>
void everyProcess(F each) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Only names that are numbers throughout are processes; "self" or "uptime" are passed over.
    // Processes may end during the scan, so the callbacks must cope with an id that is gone.
    if (end != entry->d_name && *end == '\0' && pid > 0) each(static_cast<pid_t>(pid));
  }
  closedir(proc);
}

}  // namespace

std::vector<ProcessId> findInGroup(pid_t group, const std::string& name) {
  std::vector<ProcessId> found;
  everyProcess([&](pid_t pid) {
    std::string comm;
    char state = 0;
    pid_t pgrp = 0;
    // The name is compared with the kernel's command name, which holds at most 15 characters.
    if (readStat(pid, &comm, &state, &pgrp, nullptr) && pgrp == group && comm == name && state != 'Z')
      if (const auto id = lookAt(pid)) found.push_back(*id);
  });
  return found;
}

std::vector<ProcessId> runningIn(const std::string& dir, const std::vector<std::string>& programs) {
  std::vector<ProcessId> found;
  const pid_t self = getpid();
  everyProcess([&](pid_t pid) {
    // Compared as plain text with the kernel's resolved path, so dir must be resolved too.
    if (pid == self || procLink(pid, "cwd") != dir) return;
    const auto id = lookAt(pid);
    // lookAt reads the directory afresh, and the process may have moved, or its id passed on,
    // since the test above.
    if (!id || id->dir != dir) return;
    bool ours = std::filesystem::path(id->exe).parent_path() == dir;
    for (const std::string& program : programs) ours = ours || sameFile(id->exe, program);
    if (ours) found.push_back(*id);
  });
  return found;
}

const char* roleName(Role role) { return role_names[static_cast<int>(role)]; }

const char* runStateName(RunState state) { return state_names[static_cast<int>(state)]; }

ProcessId spawn(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                const std::string& log, const std::vector<std::pair<std::string, std::string>>& env) {
  const int out = openRunFile(log, O_WRONLY | O_CREAT | O_APPEND);
  // The child reports a failed exec through this pipe; it closes unused
  // on a successful one.
  int report[2];
  // Close-on-exec makes success visible: a successful exec closes the child's writing end, and the
  // parent's read returns 0 bytes.
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(out);
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into words, which must stay unchanged until the exec. The list is built
  // before the fork, and execv needs the null at its end.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    // Saved first, as the calls to close may change errno.
    const int err = errno;
    close(out);
    close(report[0]);
    close(report[1]);
    throw std::runtime_error("cannot start " + program + ": fork: " + std::strerror(err));
  }
  if (pid == 0) {
    // Set here and again in the parent, so that the group exists whichever of the two runs first.
    // Its id is the child's pid, which signalGroup relies on.
    setpgid(0, 0);
    // Ignored signals and the blocked mask survive an exec, so without these resets the program
    // would inherit navsys's own.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = open("/dev/null", O_RDONLY);
    int err = 0;
    // Stops at the first step that fails and keeps its errno. The directory changes before the
    // exec, so a relative program path is looked up in dir.
    if (in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir(dir.c_str()) != 0) err = errno;
    if (err == 0) {
      for (const auto& [key, value] : env) setenv(key.c_str(), value.c_str(), 1);
      execv(program.c_str(), argv.data());
      err = errno;
    }
    (void)!write(report[1], &err, sizeof err);
    // Not exit, which would flush the parent's buffered output a second time and run its exit
    // handlers in the child.
    _exit(127);
  }
  setpgid(pid, pid);
  close(out);
  // Must come before the read: while the parent holds a writing end itself, the read would not see
  // the pipe close.
  close(report[1]);
  int err = 0;
  const ssize_t n = read(report[0], &err, sizeof err);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    // Reaps the child that could not exec, so that no zombie is left.
    waitpid(pid, nullptr, 0);
    throw std::runtime_error("cannot start " + program + " in " + dir + ": " + std::strerror(err));
  }
  ProcessId id{pid, 0, program, dir};
  // The start stays 0 when the program has already ended.
  if (const auto start = startTime(pid)) id.start = *start;
  return id;
}

bool ended(Process& p) {
  if (p.state == RunState::Exited || p.state == RunState::Stopped) return true;
  int status = 0;
  const pid_t r = waitpid(p.id.pid, &status, WNOHANG);
  if (r == p.id.pid) {
    // A death by signal is told as shells do: signal 9 gives 137. Only the call that reaps the
    // child sets the code, and p.state is left to the caller.
    p.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }
  // Not a child of ours (another navsys started it): only its absence shows.
  return !alive(p.id);
}

void signalGroup(const Process& p, int sig) {
  if (p.role == Role::Helper) {
    signalProcess(p.id, sig);
    return;
  }
  if (alive(p.id)) {
    // The negative id addresses the whole group that spawn made.
    kill(-p.id.pid, sig);
    return;
  }
  // The leader has gone, but what it started may still be in its group
  // (the kernel gives the group's id to no one while a member lives): the
  // members that work where the leader did.
  everyProcess([&](pid_t pid) {
    const auto found = groupAndName(pid);
    if (!found || found->first != p.id.pid) return;
    const auto id = lookAt(pid);
    // With no directory recorded, a member must have started no earlier than the leader.
    const bool member = id && (p.id.dir.empty() ? id->start >= p.id.start : id->dir == p.id.dir);
    if (member) signalProcess(*id, sig);
  });
}

std::string tail(const std::string& path, int lines) {
  std::optional<FileText> file;
  try {
    file = readRunFile(path);
  } catch (const std::exception& error) {
    return std::string("    (") + error.what() + ")\n";
  }
  std::istringstream in(file ? file->text : std::string());
  std::deque<std::string> last;
  std::string line;
  while (std::getline(in, line)) {
    last.push_back(line);
    // At most the wanted number of lines is held at any time; the oldest goes first.
    if (static_cast<int>(last.size()) > lines) last.pop_front();
  }
  std::string text;
  // In UTF-8, as navsys logs shows it: the components write ISO-2022-JP.
  for (const std::string& l : last) text += "    " + console::utf8(l) + "\n";
  return text.empty() ? "    (the log is empty)\n" : text;
}

void writeState(const std::string& path, const State& state) {
  std::ostringstream out;
  out << "navsys\t" << state.navsys.pid << "\t" << state.navsys.start << "\n";
  out << "nameserver\t" << state.nameserver << "\t" << (state.nameserver_started ? 1 : 0) << "\n";
  out << "host\t" << state.host << "\n";
  out << "activated\t" << join(state.activated, ',') << "\n";
  out << "picture\t" << state.picture << "\n";
  if (!state.line.empty()) out << "line\t" << state.line << "\n";
  out << "tracklog\t" << state.track_from << "\n";
  // A time that is not set gets no line, and readState then leaves it unset.
  auto time = [&](const char* name, std::optional<double> at) {
    if (!at) return;
    char when[32];
    std::snprintf(when, sizeof when, "%.3f", *at);
    out << name << "\t" << when << "\n";
  };
  time("fixat", state.fix_at);
  time("courseat", state.course_at);
  for (const Process& p : state.processes)
    out << "process\t" << roleName(p.role) << "\t" << p.name << "\t" << p.id.pid << "\t" << p.id.start << "\t"
        << runStateName(p.state) << "\t" << p.exit_code << "\t" << p.program << "\t" << p.log << "\t"
        << join(p.instances, ',') << "\t" << join(p.args, '\x1f') << "\t" << p.restarts << "\t" << join(p.types, ',')
        << "\n";
  try {
    // The whole text is built first and handed over in one call.
    writeRunFile(path, out.str());
  } catch (const std::exception& error) {
    throw std::runtime_error("cannot write the state file: " + std::string(error.what()));
  }
}

std::optional<State> readState(const std::string& path) {
  std::optional<FileText> file;
  try {
    file = readRunFile(path);
  } catch (const std::exception& error) {
    throw std::runtime_error("cannot read the state file: " + std::string(error.what()));
  }
  if (!file) return std::nullopt;
  std::istringstream in(file->text);
  State state;
  std::error_code ignored;
  // Process lines do not hold the directory: it is taken from where the file lies, resolved so
  // that it compares equal to the kernel's path.
  const std::string dir =
      std::filesystem::weakly_canonical(std::filesystem::path(path).parent_path(), ignored).string();
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // An empty line gives no fields and is refused like an unknown one.
    const std::vector<std::string> f = split(line, '\t');
    try {
      if (f.size() == 3 && f[0] == "navsys") {
        // Where it runs is not written: known by its start time, and by
        // the run directory's lock.
        state.navsys = {static_cast<pid_t>(std::stol(f[1])), std::stoull(f[2]), {}, {}};
      } else if (f.size() == 3 && f[0] == "nameserver") {
        state.nameserver = f[1];
        state.nameserver_started = f[2] == "1";
      } else if (f.size() == 2 && f[0] == "host") {
        state.host = f[1];
      } else if (f.size() == 2 && f[0] == "picture") {
        state.picture = f[1];
      } else if (f.size() == 2 && f[0] == "tracklog") {
        state.track_from = std::stol(f[1]);
      } else if (f.size() == 2 && f[0] == "fixat") {
        state.fix_at = std::stod(f[1]);
      } else if (f.size() == 2 && f[0] == "courseat") {
        state.course_at = std::stod(f[1]);
      } else if (f.size() == 2 && f[0] == "line") {
        state.line = f[1];
      } else if (f.size() == 2 && f[0] == "activated") {
        state.activated = split(f[1], ',');
      } else if (f.size() >= 11 && f.size() <= 13 && f[0] == "process") {
        Process p;
        p.role = fromName<Role>(role_names, f[1], "role");
        p.name = f[2];
        p.id = {static_cast<pid_t>(std::stol(f[3])), std::stoull(f[4]), f[7], dir};
        p.state = fromName<RunState>(state_names, f[5], "state");
        p.exit_code = std::stoi(f[6]);
        p.program = f[7];
        p.log = f[8];
        p.instances = split(f[9], ',');
        p.args = split(f[10], '\x1f');
        // Written by an earlier navsys: no restarts, no types.
        p.restarts = f.size() >= 12 ? std::stoi(f[11]) : 0;
        if (f.size() == 13) p.types = split(f[12], ',');
        // Types belong to instances by position, so the two lists must be equally long: two
        // components with one type are refused.
        if (f.size() == 13 && p.types.size() != p.instances.size())
          throw std::runtime_error("not a type for every component");
        state.processes.push_back(p);
      } else {
        throw std::runtime_error("not a line navsys writes");
      }
    } catch (const std::exception& error) {
      throw std::runtime_error("state file " + path + ":" + std::to_string(number) + ": " + error.what());
    }
  }
  return state;
}

}  // namespace navsys
