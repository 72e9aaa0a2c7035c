/*
 * Runs seghold in a directory of its own and attaches the block it creates, so that a test can
 * play the other parties. The constructor returns only once the block carries its identifier, and
 * the destructor releases, detaches and removes it in that order.
 */
#include "testing/keeper.h"

#include <stdexcept>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <thread>

namespace shm_testing {

SHM_PARAM* attachWhenKept(key_t key, int* id, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  SHM_PARAM* block = nullptr;
  for (;;) {
    // Look first, so that shm_access does not report every miss.
    if (block == nullptr && shmget(key, 0, 0) >= 0) {
      shm_access(key, SHM_PARAM_SIZE, id, &block);
    }
    // The keeper stores the identifier after clearing the block; anything a test wrote before that
    // could be wiped.
    if (block != nullptr && *static_cast<volatile int*>(&block->shd_param_id) == *id) {
      return block;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      if (block != nullptr) {
        shmdt(block);
      }
      throw std::runtime_error("no kept segment under key " + std::to_string(key));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Keeper::Keeper(std::chrono::milliseconds timeout) : process_(dir_.path(), segholdProgram()) {
  try {
    block_ = attachWhenKept(dir_.key(), &id_, timeout);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string(error.what()) + " in " + dir_.path() +
                             "; seghold said: " + process_.describe());
  }
}

Keeper::~Keeper() {
  // release() writes through block_, so it has to come before the detach. A keeper that has
  // already ended is not asked again.
  if (!process_.waitForExit(std::chrono::milliseconds(0))) {
    release();
  }
  shmdt(block_);
  removeSegmentUnder(dir_.key(), id_);
}

std::optional<int> Keeper::release(std::chrono::milliseconds timeout) {
  *static_cast<volatile int*>(&block_->status) = 255;
  return process_.waitForExit(timeout);
}

}  // namespace shm_testing
