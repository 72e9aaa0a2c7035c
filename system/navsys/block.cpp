/*
 * Reaches a run directory's shared block through System V calls: the constructor derives the key,
 * attach() maps the segment, and reading and writing then go through the pointer it leaves. Until
 * attach() has succeeded, read() returns a default view and the writers do nothing. Both removals
 * and attachedBy() need no attachment, as they look the segment up by key at each call.
 */
#include "block.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <fstream>
#include <sstream>
#include <string>

namespace navsys {

Block::Block(const std::string& run_dir) { key_ = ftok((run_dir + "/" + SHM_KEY_PATH).c_str(), SHM_KEY_ID); }

bool Block::exists() const { return key_ != -1 && shmget(key_, 0, 0) >= 0; }

bool Block::attach() {
  if (block_ != nullptr) return true;
  if (!exists()) return false;
  int id = -1;
  SHM_PARAM* block = nullptr;
  if (shm_access(key_, SHM_PARAM_SIZE, &id, &block) < 0) return false;
  block_ = block;
  return true;
}

BlockView Block::read() const { return block_ == nullptr ? BlockView() : shmRead(block_); }

void Block::press(int on, int mode, const double* aim_north, const double* aim_east) {
  if (block_ == nullptr) return;
  volatile SHM_PARAM* b = block_;
  // A lone coordinate is ignored: the stored aim changes as a pair or not at all.
  if (aim_north != nullptr && aim_east != nullptr) {
    b->aim_north = *aim_north;
    b->aim_east = *aim_east;
  }
  b->mode = mode;
  b->on = on;
}

void Block::enterTarget(double north, double east) {
  if (block_ == nullptr) return;
  volatile SHM_PARAM* b = block_;
  b->aim_north = north;
  b->aim_east = east;
}

void Block::setOn(int on) {
  if (block_ != nullptr) static_cast<volatile SHM_PARAM*>(block_)->on = on;
}

void Block::setMode(int mode) {
  if (block_ != nullptr) static_cast<volatile SHM_PARAM*>(block_)->mode = mode;
}

void Block::release() {
  if (block_ != nullptr) static_cast<volatile SHM_PARAM*>(block_)->status = SHM_RELEASE_REQUEST;
}

bool Block::removeAbandoned() {
  if (key_ == -1) return false;
  const int id = shmget(key_, 0, 0);
  shmid_ds info;
  // This process's own attachment counts in shm_nattch too, so a Block that is still attached gets
  // false here.
  if (id < 0 || shmctl(id, IPC_STAT, &info) != 0 || info.shm_nattch != 0) return false;
  return shmctl(id, IPC_RMID, nullptr) == 0;
}

void Block::remove() {
  const int id = key_ == -1 ? -1 : shmget(key_, 0, 0);
  if (id >= 0) shmctl(id, IPC_RMID, nullptr);
}

bool Block::attachedBy(pid_t pid) const {
  const int id = key_ == -1 ? -1 : shmget(key_, 0, 0);
  if (id < 0) return false;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  if (!maps) return true;
  // "7f12a000-7f12b000 rw-s 00000000 00:01 32789  /SYSV72002199 (deleted)":
  // a System V segment shows its identifier as the inode.
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, mode, offset, device, path;
    long inode = -1;
    // A mapping without a path fails the last extraction and is skipped. The prefix rules out a
    // mapped file whose inode happens to equal the segment's identifier.
    if (fields >> range >> mode >> offset >> device >> inode >> path && inode == id && path.compare(0, 5, "/SYSV") == 0)
      return true;
  }
  return false;
}

}  // namespace navsys
