// The shared status block between Navbridge, the panel and the keeper.
// One definition for all three programs, with fixed offsets and 80 bytes.
#ifndef SHM_GPS_H
#define SHM_GPS_H

#include <cstddef>
#include <sys/types.h>

// Doubles on 4-byte boundaries, as the block has always been laid out.
// Read and write them by value: a reference or pointer to one (as
// EXPECT_EQ or std::max take) would be misaligned.
#pragma pack(push, 4)
struct SHM_PARAM {
  int shd_param_id;  // segment identifier
  int status;        // SHM_RELEASE_REQUEST asks the keeper to remove the segment
  char state;        // latest fix
  double north;
  double east;
  double angle;
  double aim_north;  // operator's target
  double aim_east;
  double distance;  // latest course result
  double turn_angle;
  char direction;
  int on;    // run order: 1 run, 0 stop
  int mode;  // 1 calculate mode, 0 measure mode
};
#pragma pack(pop)

static_assert(sizeof(SHM_PARAM) == 80, "SHM_PARAM must be 80 bytes");
static_assert(offsetof(SHM_PARAM, shd_param_id) == 0, "offset of shd_param_id");
static_assert(offsetof(SHM_PARAM, status) == 4, "offset of status");
static_assert(offsetof(SHM_PARAM, state) == 8, "offset of state");
static_assert(offsetof(SHM_PARAM, north) == 12, "offset of north");
static_assert(offsetof(SHM_PARAM, east) == 20, "offset of east");
static_assert(offsetof(SHM_PARAM, angle) == 28, "offset of angle");
static_assert(offsetof(SHM_PARAM, aim_north) == 36, "offset of aim_north");
static_assert(offsetof(SHM_PARAM, aim_east) == 44, "offset of aim_east");
static_assert(offsetof(SHM_PARAM, distance) == 52, "offset of distance");
static_assert(offsetof(SHM_PARAM, turn_angle) == 60, "offset of turn_angle");
static_assert(offsetof(SHM_PARAM, direction) == 68, "offset of direction");
static_assert(offsetof(SHM_PARAM, on) == 72, "offset of on");
static_assert(offsetof(SHM_PARAM, mode) == 76, "offset of mode");

// Size every party passes.
constexpr int SHM_PARAM_SIZE = 80;
// Path and project id from which every party derives the key.
constexpr const char* SHM_KEY_PATH = "seghold";
constexpr int SHM_KEY_ID = 114;
// Written into status by whoever takes the system down: the keeper then
// removes the segment and ends.
constexpr int SHM_RELEASE_REQUEST = 255;

// The block's fields by value, for those who only look at it.
struct SHM_VIEW {
  char state = 0;
  double north = 0, east = 0, angle = 0;
  double aim_north = 0, aim_east = 0;
  double distance = 0, turn_angle = 0;
  char direction = 0;
  int on = 0, mode = 0;
};

// Reads each field once: the other parties write while one reads.
SHM_VIEW shmRead(const SHM_PARAM* block);

// Creates the segment if absent, attaches and clears it. Returns the
// identifier, or -1 after printing why. *shm_ptr is set only on success.
int shm_initialize(key_t shm_key, int shm_size, int* shrd_id, SHM_PARAM** shm_ptr);

// Attaches an existing segment without clearing it. Same results.
int shm_access(key_t shm_key, int shm_size, int* shrd_id, SHM_PARAM** shm_ptr);

// Attaches an existing segment read only, for a watcher that must never
// write it. Same results, but quiet when no segment lies under the key
// (the watcher looks again later).
int shmWatch(key_t shm_key, int shm_size, int* shrd_id, const SHM_PARAM** shm_ptr);

#endif
