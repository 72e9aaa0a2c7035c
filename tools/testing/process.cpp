/*
 * Starts a program with pipes on its three standard streams and exchanges data with it from a
 * single thread. All traffic passes through pump, which polls the open pipes once, feeds pending
 * input and collects output in two strings. read_line and wait call it in a loop until they have
 * what they need or their deadline passes. A descriptor of -1 means that stream is finished, and a
 * set status_ means the program has been reaped.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace testing_tools {

namespace {

// Sets the caller's variable to -1, so a second call does nothing and cannot close a number that
// has since been reused.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Close-on-exec keeps the test's pipe ends out of the program. If it inherited the write end of
// its own standard input, it would never see the end of it.
void make_pipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
}

}  // namespace

process::process(std::vector<std::string> args, std::string input) : input_(std::move(input)) {
  int in[2], out[2], err[2];
  make_pipe(in);
  make_pipe(out);
  make_pipe(err);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not carry close-on-exec, so just descriptors 0, 1 and 2 stay open.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // A program that ends early must not kill the test with SIGPIPE; the
  // program itself gets the default back.
  ::signal(SIGPIPE, SIG_IGN);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, hence the explicit reset.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The program's ends were closed above; if the test still held out[1] or err[1], reading would
  // never reach end of file.
  in_ = in[1];
  outfd_ = out[0];
  errfd_ = err[0];
  // posix_spawn returns the error number itself, so rc is used and not errno.
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  }
  ::fcntl(in_, F_SETFL, O_NONBLOCK);
  if (input_.empty()) close_fd(in_);
}

process::~process() {
  // Once reaped, the pid may belong to another process and must not be signalled.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  close_fd(in_);
  close_fd(outfd_);
  close_fd(errfd_);
}

bool process::pump(milliseconds timeout) {
  pollfd fds[3];
  int n = 0;
  for (int fd : {outfd_, errfd_}) {
    if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
  }
  if (in_ >= 0) fds[n++] = {in_, POLLOUT, 0};
  if (n == 0) return false;
  if (::poll(fds, n, static_cast<int>(timeout.count())) <= 0) return false;
  for (int i = 0; i < n; ++i) {
    if (!fds[i].revents) continue;
    if (fds[i].fd == in_) {
      // Writes what the non-blocking pipe takes and goes on from written_ next time, so large
      // input cannot block the test while the program waits for its output to be read.
      ssize_t w = ::write(in_, input_.data() + written_, input_.size() - written_);
      if (w > 0) written_ += w;
      if (w < 0 || written_ == input_.size()) close_fd(in_);
      continue;
    }
    char buf[4096];
    ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
    std::string& into = fds[i].fd == outfd_ ? out_ : err_;
    if (r > 0)
      into.append(buf, r);
    else
      close_fd(fds[i].fd == outfd_ ? outfd_ : errfd_);
  }
  return true;
}

std::optional<std::string> process::read_line(milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The buffer is searched before the clock is looked at, so a line already received is returned
    // even with no time left. A last line without a newline stays in out().
    size_t nl = out_.find('\n');
    if (nl != std::string::npos) {
      std::string line = out_.substr(0, nl);
      out_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (outfd_ < 0 || left.count() <= 0) return std::nullopt;
    pump(left);
  }
}

void process::signal(int sig) {
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

// After a time-out the program still runs and wait may be called again. A program killed by
// SIGKILL gives 128 + 9 = 137.
std::optional<int> process::wait(milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (outfd_ >= 0 || errfd_ >= 0) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pump(left);
  }
  if (!status_) {
    // Both outputs are closed: the program is ending.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }
  return status_;
}

result run(std::vector<std::string> args, std::string input, milliseconds timeout) {
  process p(std::move(args), std::move(input));
  result r;
  // On a time-out the code is -1, the output so far is kept, and p's destructor kills the program.
  r.code = p.wait(timeout).value_or(-1);
  r.out = p.out();
  r.err = p.err();
  return r;
}

}  // namespace testing_tools
