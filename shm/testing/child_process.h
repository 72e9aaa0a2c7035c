// A program run as a child process for tests.
#ifndef SHM_TESTING_CHILD_PROCESS_H
#define SHM_TESTING_CHILD_PROCESS_H

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

namespace shm_testing {

// Runs `program` (no arguments) with `dir` as its working directory, its
// standard output and error kept in memory. The child dies with the test
// process; a child still running at destruction is killed and reaped.
// Throws std::runtime_error when the child cannot be started.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::string& dir);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // The exit code once the child has ended, waiting at most `timeout`;
  // nothing while it still runs. A child ended by a signal gives 128 + signal.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);

  // What the child has written so far.
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  int out_fd_ = -1;
  int err_fd_ = -1;
};

}  // namespace shm_testing

#endif
