// Small helpers for tests that set segments up by hand.
#ifndef SHM_TESTS_SEGMENTS_H
#define SHM_TESTS_SEGMENTS_H

#include "shm_gps.h"

#include <functional>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace shm_testing {

// The user a test acts as when it needs somebody who is not the owner.
constexpr uid_t nobody = 65534;

// An attachment made by the test, detached when the test ends.
class Attachment {
 public:
  explicit Attachment(int id);
  ~Attachment();
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

  unsigned char* bytes() const { return bytes_; }
  SHM_PARAM* block() const { return reinterpret_cast<SHM_PARAM*>(bytes_); }

 private:
  unsigned char* bytes_;
};

// A segment created by the test, removed when the test ends.
class Segment {
 public:
  Segment(key_t key, int size, int mode);
  ~Segment();
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;

  int id() const { return id_; }

 private:
  int id_;
};

// The segment's record; a test fails when the segment is gone.
shmid_ds infoOf(int id);

// True once the segment is removed, or marked for removal while attached.
bool isRemoved(int id);

// Gives the segment to another owner; false where the system refuses.
bool giveAway(int id, uid_t owner);

// Runs `body` in a child process, as user nobody when the test runs as
// root, and returns its result (or 128 + signal). What the child prints
// goes to the test's own standard output and error.
int inChildAsPlainUser(const std::function<int()>& body);

}  // namespace shm_testing

#endif
