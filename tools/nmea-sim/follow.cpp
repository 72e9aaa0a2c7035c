#include "follow.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

bool sameCourse(const SHM_VIEW& a, const SHM_VIEW& b) {
  return a.direction == b.direction && a.distance == b.distance && a.turn_angle == b.turn_angle;
}

bool sameView(const SHM_VIEW& a, const SHM_VIEW& b) {
  return sameCourse(a, b) && a.mode == b.mode && a.aim_north == b.aim_north && a.aim_east == b.aim_east;
}

}  // namespace

BlockWatch::BlockWatch(const std::string& keeper_file) : key_(ftok(keeper_file.c_str(), SHM_KEY_ID)) {
  if (key_ == -1) throw std::runtime_error("--follow: no key from " + keeper_file + ": " + std::strerror(errno));
}

BlockWatch::~BlockWatch() {
  if (block_ != nullptr) shmdt(block_);
}

std::optional<SHM_VIEW> BlockWatch::look() {
  const int id = shmget(key_, 0, 0);
  if (id != id_ && block_ != nullptr) {
    shmdt(block_);
    block_ = nullptr;
  }
  if (id < 0) {
    id_ = -1;
    return std::nullopt;
  }
  if (block_ == nullptr) {
    if (id == refused_ || shmWatch(key_, SHM_PARAM_SIZE, &id_, &block_) < 0) {
      refused_ = id;
      id_ = -1;
      return std::nullopt;
    }
  }
  // Navbridge and the panel write while we read: a result is taken when two
  // reads in a row agree, so that none is half old and half new.
  SHM_VIEW v = shmRead(block_);
  for (int tries = 0; tries < 3; ++tries) {
    SHM_VIEW again = shmRead(block_);
    if (sameView(v, again)) return v;
    v = again;
  }
  return std::nullopt;  // still being written: the next look takes it
}

std::optional<SHM_VIEW> course_results::next(const SHM_VIEW& v) {
  const bool fresh = seen_ && !sameCourse(v, last_);
  seen_ = true;
  last_ = v;
  if (!fresh || v.mode != 1 || v.direction == 0) return std::nullopt;
  return v;
}
