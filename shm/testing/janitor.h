// Cleanup that survives the test process.
#ifndef SHM_TESTING_JANITOR_H
#define SHM_TESTING_JANITOR_H

#include <string>
#include <sys/types.h>

namespace shm_testing {

// A test process that dies before its destructors run (a sanitizer
// abort, a kill at its time-out) would leave its segments and directory
// behind. A janitor is a forked process that waits on a pipe from the
// test: should the pipe close without the all-clear that destruction
// sends, it removes every segment under `key` and the directory `dir`.
class Janitor {
 public:
  Janitor(key_t key, const std::string& dir);
  ~Janitor();
  Janitor(const Janitor&) = delete;
  Janitor& operator=(const Janitor&) = delete;

 private:
  pid_t pid_ = -1;
  int pipe_ = -1;
};

}  // namespace shm_testing

#endif
