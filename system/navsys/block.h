// The shared status block of a run directory, as navsys watches and
// releases it.
#ifndef NAVSYS_BLOCK_H
#define NAVSYS_BLOCK_H

#include "shm_gps.h"

#include <sys/types.h>

#include <string>

namespace navsys {

// The block's fields, read by value (its doubles are unaligned).
using BlockView = SHM_VIEW;

class Block {
 public:
  // The key of the block that a keeper in `run_dir` makes; -1 when the
  // keeper's file is not there.
  explicit Block(const std::string& run_dir);

  key_t key() const { return key_; }
  // Whether a segment lies under the key.
  bool exists() const;
  // Attaches it when it is there (quietly: a miss is normal at start).
  bool attach();
  bool attached() const { return block_ != nullptr; }
  BlockView read() const;
  // The operator's part, for runs without a screen.
  void press(int on, int mode, const double* aim_north, const double* aim_east);
  // Each as its button on the panel writes it: one field, or the target's
  // north then its east.
  void enterTarget(double north, double east);
  void setOn(int on);
  void setMode(int mode);
  // The release request: the keeper removes the segment.
  void release();
  // Removes a segment left under the key by a keeper that is gone, when
  // no process is attached to it any more. True when it removed one.
  bool removeAbandoned();
  // Removes the segment under the key whatever holds it.
  void remove();
  // Whether process `pid` has the segment under the key attached, as its
  // memory map shows; true also when its map cannot be read.
  bool attachedBy(pid_t pid) const;

 private:
  key_t key_ = -1;
  SHM_PARAM* block_ = nullptr;
};

}  // namespace navsys

#endif
