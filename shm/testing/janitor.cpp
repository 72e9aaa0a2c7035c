/*
 * Forks a watcher that blocks on a pipe whose write end the test holds. The destructor sends one
 * byte, on which the watcher exits without removing anything, and then reaps it. End-of-file
 * without that byte makes it remove the segments and turn into rm for the directory.
 */
#include "testing/janitor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

namespace shm_testing {

namespace {

constexpr char all_clear = 'x';

// Runs in a fork of a test process that may have threads: system calls
// and exec only, no allocation.
[[noreturn]] void keepWatch(int watch, key_t key, const char* dir) {
  const int null = open("/dev/null", O_RDWR);
  dup2(null, STDIN_FILENO);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  dup2(watch, 3);
  // The fork also inherited the write end of the pipe; left open here, it would hold back
  // end-of-file for ever.
  close_range(4, ~0U, 0);

  char byte = 0;
  ssize_t n;
  while ((n = read(3, &byte, 1)) < 0 && errno == EINTR) {
  }
  if (n == 1 && byte == all_clear) {
    _exit(0);
  }
  int id;
  // A removed segment gives up its key, so the next lookup finds a newer one or fails and ends the
  // loop.
  while ((id = shmget(key, 0, 0)) >= 0 && shmctl(id, IPC_RMID, nullptr) == 0) {
  }
  execl("/bin/rm", "rm", "-rf", "--", dir, static_cast<char*>(nullptr));
  _exit(1);
}

}  // namespace

Janitor::Janitor(key_t key, const std::string& dir) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) < 0) {
    throw std::runtime_error(std::string("pipe2(): ") + std::strerror(errno));
  }
  pid_ = fork();
  if (pid_ < 0) {
    const int error = errno;
    close(ends[0]);
    close(ends[1]);
    throw std::runtime_error(std::string("fork(): ") + std::strerror(error));
  }
  if (pid_ == 0) {
    keepWatch(ends[0], key, dir.c_str());
  }
  close(ends[0]);
  pipe_ = ends[1];
}

Janitor::~Janitor() {
  const ssize_t sent = write(pipe_, &all_clear, 1);
  (void)sent;
  close(pipe_);
  int status;
  waitpid(pid_, &status, 0);
}

}  // namespace shm_testing
