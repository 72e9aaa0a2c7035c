// A temporary working directory (the kit's TempDir) with its own copy of
// seghold.
#ifndef SHM_TESTING_KEY_DIR_H
#define SHM_TESTING_KEY_DIR_H

#include "support/temp_dir.h"
#include "testing/janitor.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace shm_testing {

// The seghold program of this build.
const std::string& segholdProgram();

// Every party derives the block's key from the file "seghold" in its
// working directory, and the key depends on that file's inode: a fresh
// directory with its own copy therefore gives a key no other test uses.
// On destruction every segment under the key is removed, then the
// directory; a janitor does the same should the test process die first.
// Throws std::runtime_error when it cannot be set up.
class KeyDir {
 public:
  KeyDir();
  ~KeyDir();
  KeyDir(const KeyDir&) = delete;
  KeyDir& operator=(const KeyDir&) = delete;

  const std::string& path() const { return dir_.path(); }
  key_t key() const { return key_; }

  // Copies an executable file into the directory under `name`
  // (for instance the panel program beside the keeper).
  void addProgram(const std::string& source, const std::string& name) const;

 private:
  support::TempDir dir_;
  key_t key_ = -1;
  int lock_fd_ = -1;  // holds the key against other tests
  std::optional<Janitor> janitor_;
};

// Removes segment `id` if it still lies under `key`; a removed segment's
// identifier may later name someone else's.
void removeSegmentUnder(key_t key, int id);

}  // namespace shm_testing

#endif
