/*
 * Wraps System V shared memory calls for tests. The constructors throw with errno's text when a
 * call fails, and the destructors undo what was done. The child helper turns a forked process's
 * end into one int for the test to compare.
 */
#include "segments.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace shm_testing {

Attachment::Attachment(int id) : bytes_(static_cast<unsigned char*>(shmat(id, nullptr, 0))) {
  // shmat reports failure as the pointer -1, not as null.
  if (bytes_ == reinterpret_cast<unsigned char*>(-1)) {
    throw std::runtime_error(std::string("shmat(): ") + std::strerror(errno));
  }
}

Attachment::~Attachment() { shmdt(bytes_); }

Segment::Segment(key_t key, int size, int mode) : id_(shmget(key, size, IPC_CREAT | IPC_EXCL | mode)) {
  if (id_ < 0) {
    throw std::runtime_error(std::string("shmget(): ") + std::strerror(errno));
  }
}

Segment::~Segment() { shmctl(id_, IPC_RMID, nullptr); }

shmid_ds infoOf(int id) {
  shmid_ds info{};
  EXPECT_EQ(shmctl(id, IPC_STAT, &info), 0) << "segment " << id << ": " << std::strerror(errno);
  return info;
}

bool isRemoved(int id) {
  shmid_ds info;
  return shmctl(id, IPC_STAT, &info) < 0 || (info.shm_perm.mode & SHM_DEST) != 0;
}

bool giveAway(int id, uid_t owner) {
  shmid_ds info = infoOf(id);
  info.shm_perm.uid = owner;
  return shmctl(id, IPC_SET, &info) == 0;
}

int inChildAsPlainUser(const std::function<int()>& body) {
  // Unflushed text would be copied into the child by fork and printed twice.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork(): " << std::strerror(errno);
    return -1;
  }
  if (child == 0) {
    // Groups and gid go first: once setuid has dropped root, neither could be changed.
    if (geteuid() == 0 && (setgroups(0, nullptr) < 0 || setgid(nobody) < 0 || setuid(nobody) < 0)) {
      _exit(100);
    }
    const int result = body();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(result);
  }
  int status;
  waitpid(child, &status, 0);
  // A child killed by signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace shm_testing
