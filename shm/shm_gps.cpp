// Lookup, creation and attachment of the shared status block.
#include "shm_gps.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace {

// Only the owner may reach the block: anyone else could steer the vehicle.
constexpr int private_mode = 0600;

// A segment planted under our key by another user would hand them the
// block even with private_mode, so both its creator and owner must be us.
bool ownedByUs(const char* routine, int id, shmid_ds* info) {
  if (shmctl(id, IPC_STAT, info) < 0) {
    std::fprintf(stderr, "[%s]: shmctl(IPC_STAT): %s\n", routine, std::strerror(errno));
    return false;
  }
  const uid_t me = geteuid();
  if (info->shm_perm.uid != me || info->shm_perm.cuid != me) {
    std::fprintf(stderr, "[%s]: the Shared Memory belongs to uid %u (created by uid %u), not to uid %u\n", routine,
                 static_cast<unsigned>(info->shm_perm.uid), static_cast<unsigned>(info->shm_perm.cuid),
                 static_cast<unsigned>(me));
    return false;
  }
  return true;
}

// A block left over from an older build may still be open to everyone.
bool makePrivate(int id, shmid_ds* info) {
  if ((info->shm_perm.mode & 0777) == private_mode) {
    return true;
  }
  info->shm_perm.mode = (info->shm_perm.mode & ~0777) | private_mode;
  if (shmctl(id, IPC_SET, info) < 0) {
    std::fprintf(stderr, "[shm_initialize]: shmctl(IPC_SET): %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

// Attach, read-write unless `flags` say SHM_RDONLY; nullptr (never the
// failure address) when refused.
SHM_PARAM* attach(const char* routine, int id, int flags = 0) {
  void* address = shmat(id, nullptr, flags);
  if (address == reinterpret_cast<void*>(-1)) {
    std::fprintf(stderr, "[%s]: shmat(): %s\n", routine, std::strerror(errno));
    return nullptr;
  }
  return static_cast<SHM_PARAM*>(address);
}

void say(const char* line) {
  std::puts(line);
  std::fflush(stdout);
}

}  // namespace

int shm_initialize(key_t shm_key, int shm_size, int* shrd_id, SHM_PARAM** shm_ptr) {
  *shrd_id = shmget(shm_key, shm_size, IPC_CREAT | private_mode);
  if (*shrd_id < 0) {
    say("[shm_initialize]: Can't Access to the Shared Memory !! ");
    return -1;
  }
  shmid_ds info;
  if (!ownedByUs("shm_initialize", *shrd_id, &info) || !makePrivate(*shrd_id, &info)) {
    return -1;
  }
  SHM_PARAM* block = attach("shm_initialize", *shrd_id);
  if (block == nullptr) {
    return -1;
  }
  std::memset(block, 0, shm_size);
  *shm_ptr = block;
  return *shrd_id;
}

int shm_access(key_t shm_key, int shm_size, int* shrd_id, SHM_PARAM** shm_ptr) {
  // 0444 only asks the lookup for read permission; the attach below still
  // needs read and write, which the owner of a 0600 block has.
  *shrd_id = shmget(shm_key, shm_size, 0444);
  if (*shrd_id < 0) {
    say("Can't Access to the Shared Memory !! ");
    return -1;
  }
  shmid_ds info;
  if (!ownedByUs("shm_access", *shrd_id, &info)) {
    return -1;
  }
  SHM_PARAM* block = attach("shm_access", *shrd_id);
  if (block == nullptr) {
    return -1;
  }
  *shm_ptr = block;
  return *shrd_id;
}

int shmWatch(key_t shm_key, int shm_size, int* shrd_id, const SHM_PARAM** shm_ptr) {
  *shrd_id = shmget(shm_key, shm_size, 0444);
  if (*shrd_id < 0) {
    if (errno != ENOENT) std::fprintf(stderr, "[shm_watch]: shmget(): %s\n", std::strerror(errno));
    return -1;
  }
  shmid_ds info;
  if (!ownedByUs("shm_watch", *shrd_id, &info)) {
    return -1;
  }
  const SHM_PARAM* block = attach("shm_watch", *shrd_id, SHM_RDONLY);
  if (block == nullptr) {
    return -1;
  }
  *shm_ptr = block;
  return *shrd_id;
}

SHM_VIEW shmRead(const SHM_PARAM* block) {
  const volatile SHM_PARAM* b = block;
  SHM_VIEW v;
  v.state = b->state;
  v.north = b->north;
  v.east = b->east;
  v.angle = b->angle;
  v.aim_north = b->aim_north;
  v.aim_east = b->aim_east;
  v.distance = b->distance;
  v.turn_angle = b->turn_angle;
  v.direction = b->direction;
  v.on = b->on;
  v.mode = b->mode;
  return v;
}
