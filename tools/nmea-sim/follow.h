// The course decisions as the operator sees them: the shared status block,
// attached read only, and the results in it that are new.
#ifndef NMEA_SIM_FOLLOW_H
#define NMEA_SIM_FOLLOW_H

#include "shm_gps.h"

#include <optional>
#include <string>
#include <sys/types.h>

class BlockWatch {
 public:
  // The block whose key ftok makes from the keeper's file; throws
  // std::runtime_error naming the file when there is none.
  explicit BlockWatch(const std::string& keeper_file);
  ~BlockWatch();
  BlockWatch(const BlockWatch&) = delete;
  BlockWatch& operator=(const BlockWatch&) = delete;

  // The block as it is now; nothing while no block lies under the key. A
  // block made anew under it (the system brought up again) is attached anew.
  std::optional<SHM_VIEW> look();

 private:
  key_t key_;
  int id_ = -1;
  int refused_ = -1;  // a segment shmWatch refused (and said why): not tried again
  const SHM_PARAM* block_ = nullptr;
};

// Tells a new course result from the one seen at the look before: the
// course shows only in calculate mode, and a result the block held when
// first seen is of unknown age, so it is not followed.
class course_results {
 public:
  // The view's course result when it is new; nothing otherwise.
  std::optional<SHM_VIEW> next(const SHM_VIEW& v);

 private:
  bool seen_ = false;
  SHM_VIEW last_;
};

#endif
