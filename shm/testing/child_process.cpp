/*
 * Starts a program by fork and exec with its output going to two in-memory files, which can be
 * read while it runs and after it has ended. wait_exit() polls for the end, reaps the child and
 * keeps the result in exit_code_. The destructor asks it first and kills only a child that still
 * runs, then closes the files.
 */
#include "testing/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace shm_testing {

namespace {

int memory_file(const char* name) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) {
    throw std::runtime_error(std::string("memfd_create(): ") + std::strerror(errno));
  }
  return fd;
}

std::string read_all(int fd) {
  std::string text;
  char chunk[4096];
  off_t offset = 0;
  ssize_t n;
  // pread leaves the file offset alone. The child shares that offset and writes at it, so moving
  // it here would misplace its next output.
  while ((n = pread(fd, chunk, sizeof chunk, offset)) > 0) {
    text.append(chunk, static_cast<size_t>(n));
    offset += n;
  }
  return text;
}

// An exit with 3 gives 3; death by SIGKILL (9) gives 137.
int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void become(const std::string& program, const std::string& dir, int out_fd, int err_fd, pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A parent that died before the prctl above no longer triggers the signal, but getppid then
  // names another process.
  if (getppid() != parent) {
    _exit(127);
  }
  dup2(out_fd, STDOUT_FILENO);
  dup2(err_fd, STDERR_FILENO);
  if (chdir(dir.c_str()) < 0) {
    _exit(127);
  }
  execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::string& dir)
    : out_fd_(memory_file("child-stdout")), err_fd_(memory_file("child-stderr")) {
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    const int error = errno;
    close(out_fd_);
    close(err_fd_);
    throw std::runtime_error(std::string("fork(): ") + std::strerror(error));
  }
  if (pid_ == 0) {
    become(program, dir, out_fd_, err_fd_, parent);
  }
}

ChildProcess::~ChildProcess() {
  if (!wait_exit(std::chrono::milliseconds(0))) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  close(out_fd_);
  close(err_fd_);
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A child can be reaped only once, so later calls answer from exit_code_. The deadline is tested
  // after waitpid, so a zero timeout still polls once.
  while (!exit_code_) {
    int status;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exit_code_ = exit_code_of(status);
    } else if (done < 0 && errno != EINTR) {
      throw std::runtime_error(std::string("waitpid(): ") + std::strerror(errno));
    } else if (std::chrono::steady_clock::now() >= deadline) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return exit_code_;
}

std::string ChildProcess::out() const { return read_all(out_fd_); }

std::string ChildProcess::err() const { return read_all(err_fd_); }

}  // namespace shm_testing
