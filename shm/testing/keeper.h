// A running keeper with the shared status block attached, for tests of
// the programs that share the block.
//
//   shm_testing::Keeper keeper;          // own directory, key and segment
//   keeper.block()->on = 1;              // act as the panel would
//   run the program under test in keeper.dir().path() ...
//
// On destruction the keeper is asked to release the block (255 in
// status) and, should it not end within a few seconds, killed; the block
// is detached and every segment under the key removed, then the directory.
#ifndef SHM_TESTING_KEEPER_H
#define SHM_TESTING_KEEPER_H

#include "shm_gps.h"
#include "support/process.h"
#include "testing/key_dir.h"

#include <chrono>
#include <optional>

namespace shm_testing {

class Keeper {
 public:
  // Starts seghold in a fresh KeyDir and waits at most `timeout` for its
  // block; throws std::runtime_error (with the keeper's output) otherwise.
  explicit Keeper(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  ~Keeper();
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;

  const KeyDir& dir() const { return dir_; }
  support::Process& process() { return process_; }
  SHM_PARAM* block() const { return block_; }
  int id() const { return id_; }

  // Writes 255 into status and returns the keeper's exit code once it has
  // ended, waiting at most `timeout`.
  std::optional<int> release(std::chrono::milliseconds timeout = std::chrono::seconds(3));

 private:
  KeyDir dir_;
  support::Process process_;
  int id_ = -1;
  SHM_PARAM* block_ = nullptr;
};

// Waits at most `timeout` until a segment lies under `key` whose
// shd_param_id holds its own identifier (what a keeper does once it has
// cleared the block) and attaches it. Throws std::runtime_error otherwise.
SHM_PARAM* attachWhenKept(key_t key, int* id, std::chrono::milliseconds timeout);

}  // namespace shm_testing

#endif
