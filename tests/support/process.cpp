/*
 * Starts a program in a process group of its own with its output going to files, and lets a test
 * watch, signal and end it. The constructor prepares arguments, environment and files before the
 * fork, so the child has nothing to allocate before execve. Waiting is done by polling: running()
 * reaps without blocking, and the output calls read the files anew each time. The exit code is
 * collected once, into status_, and destruction kills the group.
 */
#include "support/process.h"

#include "support/temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

extern char** environ;

namespace support {
namespace {

// Goes into the file names, so that two runs of one program in one directory stay apart:
// "omniNames.0.out", then "omniNames.1.out". Atomic, as threads may start programs at the same
// time.
std::atomic<int> next_serial{0};

std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> mergedEnvironment(const Env& extra) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Applied after the inherited variables, so these replace them, and of two entries with the same
  // name the later one wins.
  for (const auto& [name, value] : extra) vars[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// The result points into `strings`, which has to outlive it and stay unchanged. The null pointer
// at the end is what execve stops at.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

int decode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // As a shell reports it: death by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Only async-signal-safe calls between fork and exec: the test process has
// the broker's threads running.
[[noreturn]] void becomeChild(pid_t parent, const char* dir, int in, int out, int err, char** argv, char** envp) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died before the prctl, its death signal will not come any more. The child then
  // has another parent, and ends itself here.
  if (getppid() != parent) _exit(127);
  // The group takes the child's pid as its id, so kill(-pid_) also reaches what the program
  // starts, as long as that stays in the group.
  setpgid(0, 0);
  // The copies made by dup2 lack close-on-exec, so 0, 1 and 2 outlive execve while the originals
  // close there.
  if (in >= 0) dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (chdir(dir) != 0) {
    const char msg[] = "cannot change to the test directory\n";
    (void)!write(2, msg, sizeof msg - 1);
    _exit(127);
  }
  // A blocked-signal mask is passed on through execve. Without this the program could inherit a
  // blocked SIGTERM from the thread that forked.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(argv[0], argv, envp);
  const char msg[] = "cannot execute the program\n";
  (void)!write(2, msg, sizeof msg - 1);
  _exit(127);
}

}  // namespace

Process::Process(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                 const Env& env, const std::string& input) {
  const std::string stem = dir + "/" + baseName(program) + "." + std::to_string(next_serial++);
  out_path_ = stem + ".out";
  err_path_ = stem + ".err";
  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  for (const auto& a : argv_strings) command_ += (command_.empty() ? "" : " ") + a;
  if (access(program.c_str(), X_OK) != 0)
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(errno));

  std::vector<std::string> env_strings = mergedEnvironment(env);
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<char*> envp = pointers(env_strings);
  // Input goes through a file, so the test need not feed a pipe while it waits. With none, the
  // program reads end of file at once.
  const std::string in_path = input.empty() ? "/dev/null" : stem + ".in";
  if (!input.empty() && !writeFile(in_path, input))
    throw std::runtime_error("cannot write the input file " + in_path + ": " + std::strerror(errno));
  const int in = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0 || err < 0) {
    const std::string why = std::strerror(errno);
    for (int fd : {in, out, err})
      if (fd >= 0) close(fd);
    throw std::runtime_error("cannot open the files of " + stem + ".*: " + why);
  }
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) becomeChild(parent, dir.c_str(), in, out, err, argv.data(), envp.data());
  // Kept because the close calls may overwrite errno.
  const int fork_errno = errno;
  close(in);
  close(out);
  close(err);
  if (pid_ < 0) throw std::runtime_error("cannot fork for " + program + ": " + std::strerror(fork_errno));
  setpgid(pid_, pid_);  // also from here, so the group exists before any kill
}

Process::Process(Process&& other) noexcept
    : command_(std::move(other.command_)),
      out_path_(std::move(other.out_path_)),
      err_path_(std::move(other.err_path_)),
      pid_(other.pid_),
      status_(other.status_) {
  // The destructor of the moved-from object then returns at once, and the group is killed by the
  // new owner alone.
  other.pid_ = -1;
}

Process::~Process() {
  if (pid_ <= 0) return;
  if (!status_) {
    kill(-pid_, SIGKILL);
    kill(-pid_, SIGCONT);
    // Waits for the killed program, so that no zombie is left.
    reap(true);
  } else {
    kill(-pid_, SIGKILL);  // whatever it started and left behind
  }
}

void Process::reap(bool block) {
  // Once reaped, the pid may pass to another process, so it must not be waited for again.
  if (status_ || pid_ <= 0) return;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  // With WNOHANG a program still running gives 0, and status_ stays empty, which running() takes
  // as alive.
  if (r == pid_ && (WIFEXITED(status) || WIFSIGNALED(status))) status_ = decode(status);
}

std::string Process::output(Stream stream) const { return readFile(stream == Stream::Out ? out_path_ : err_path_); }

std::size_t Process::count(const std::string& text, Stream stream) const {
  const std::string all = output(stream);
  std::size_t n = 0;
  // Goes on behind each match, so matches do not overlap: "aa" is counted twice in "aaaa".
  for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
  return n;
}

bool Process::waitForOutput(const std::string& text, Duration timeout, Stream stream) {
  bool found = false;
  waitUntil(
      [&] {
        // Asked before the output is read. The other way round, text written just before the exit
        // could be missed.
        const bool ended = !running();
        found = output(stream).find(text) != std::string::npos;
        return found || ended;
      },
      timeout);
  return found;
}

std::optional<std::string> Process::readLine(Duration timeout) {
  std::optional<std::string> line;
  waitUntil(
      [&] {
        const bool ended = !running();
        const std::string all = output(Stream::Out);
        // Only a line ended by a newline is returned. With "a\nbc" the first call gives "a" and
        // moves line_start_ to 2; the next waits for the newline after "bc", and returns nothing
        // if the program ends or time runs out.
        const auto end = all.find('\n', line_start_);
        if (end != std::string::npos) {
          line = all.substr(line_start_, end - line_start_);
          line_start_ = end + 1;
        }
        return line || ended;
      },
      timeout);
  return line;
}

bool Process::running() {
  reap(false);
  return pid_ > 0 && !status_;
}

std::optional<int> Process::waitForExit(Duration timeout) {
  waitUntil([this] { return !running(); }, timeout, 5ms);
  // Still empty when the time ran out with the program running.
  return status_;
}

void Process::signal(int sig) {
  // running() reaps first, so a program that has ended is not signalled under a pid that may be
  // another's by now. The signal goes to the program alone, not its group.
  if (running()) kill(pid_, sig);
}

int Process::terminate(Duration grace) {
  // A stopped program would not act on SIGTERM until continued.
  signal(SIGCONT);
  signal(SIGTERM);
  // When the program ends in time, the rest of its group is left for the destructor to kill.
  if (auto code = waitForExit(grace)) return *code;
  kill(-pid_, SIGKILL);
  reap(true);
  return status_ ? *status_ : -1;
}

std::string Process::describe() const {
  std::string text = "command: " + command_ + " (pid " + std::to_string(pid_) + ")\n";
  text += "--- stdout:\n" + output(Stream::Out);
  text += "--- stderr:\n" + output(Stream::Err);
  return text;
}

RunResult run(const std::string& dir, const std::string& program, const std::vector<std::string>& args, const Env& env,
              Duration timeout, const std::string& input) {
  Process p(dir, program, args, env, input);
  RunResult result;
  // On a time-out the code keeps its initial value and the output so far is returned; the
  // destructor of `p` then kills the program.
  if (auto code = p.waitForExit(timeout)) result.code = *code;
  result.out = p.output(Stream::Out);
  result.err = p.output(Stream::Err);
  return result;
}

}  // namespace support
