#include "block_key.h"

#include "block.h"
#include "run.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace navsys {

namespace {

// The keeper's files refused so far, kept open: a file removed would hand
// its inode, and so its key, to the next one made. Once replaced they are
// emptied, so that only their inodes are kept, not a copy of the keeper
// each (a disk of a few megabytes held 64 copies of a large one).
class Held {
 public:
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    for (const int fd : fds_) close(fd);
  }
  void hold(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) throw Failure("cannot open " + path + ": " + std::strerror(errno));
    fds_.push_back(fd);
  }
  // The last one held has been replaced: nothing reads it any more.
  void emptyLast() {
    if (!fds_.empty() && ftruncate(fds_.back(), 0) != 0)
      throw Failure(std::string("cannot empty a refused copy of the keeper: ") + std::strerror(errno));
  }

 private:
  std::vector<int> fds_;
};

std::string octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

// The segment under `key`, looked at; its why-not when it cannot be.
std::optional<std::string> lookAt(key_t key, bool* found, shmid_ds* info) {
  *found = false;
  const int id = shmget(key, 0, 0);
  if (id < 0) {
    if (errno == ENOENT) return std::nullopt;
    *found = true;
    return std::string("a segment navsys may not open (") + std::strerror(errno) + ")";
  }
  *found = true;
  // Refused to look at: another user's, closed to us.
  if (shmctl(id, IPC_STAT, info) != 0)
    return std::string("a segment navsys may not look at (") + std::strerror(errno) + ")";
  return std::nullopt;
}

// Why a segment is none that a keeper of this user's could have made.
std::optional<std::string> notOurs(const shmid_ds& info) {
  // Its creator keeps the owner's rights, whoever it was given to.
  const uid_t me = geteuid();
  if (info.shm_perm.uid != me || info.shm_perm.cuid != me)
    return "another user's segment (uid " +
           std::to_string(info.shm_perm.uid != me ? info.shm_perm.uid : info.shm_perm.cuid) + ")";
  if (info.shm_segsz != static_cast<std::size_t>(SHM_PARAM_SIZE))
    return "a segment of " + std::to_string(info.shm_segsz) + " bytes, not the block's " +
           std::to_string(SHM_PARAM_SIZE);
  if ((info.shm_perm.mode & 0600) != 0600)
    return "a segment the keeper may not write (mode " + octal(info.shm_perm.mode) + ")";
  return std::nullopt;
}

// Why the segment under `key` is not a block that the keeper `keeper`
// (0: whichever) made for this user; nothing when it is, or when there is
// none.
std::optional<std::string> strangeBlock(key_t key, pid_t keeper) {
  bool found = false;
  shmid_ds info;
  if (auto why = lookAt(key, &found, &info)) return why;
  if (!found) return std::nullopt;
  if (auto why = notOurs(info)) return why;
  if (keeper > 0 && info.shm_cpid != keeper)
    return "a segment made by process " + std::to_string(info.shm_cpid) + ", not by the keeper (pid " +
           std::to_string(keeper) + ")";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> keyHolder(key_t key) {
  bool found = false;
  shmid_ds info;
  if (auto why = lookAt(key, &found, &info)) return why;
  if (!found) return std::nullopt;
  if (auto why = notOurs(info)) return why;
  if (info.shm_nattch != 0) return "a segment in use (nattch " + std::to_string(info.shm_nattch) + ")";
  // What an earlier run here left was removed under the old file's key.
  return "a segment of ours that is not this run's block";
}

void checkBlock(Run& run) {
  const Process* keeper = run.find(Role::Helper, run.system.bridge.keeper);
  Block block(run.dir);
  waitFor(3, [&] { return block.exists(); });
  if (const auto why = strangeBlock(block.key(), keeper != nullptr ? keeper->id.pid : 0))
    throw Failure("the shared block's key " + keyText(block.key()) + " was taken after navsys chose it, by " + *why +
                  "; navsys up again makes " + SHM_KEY_PATH + " anew, with another key");
}

BlockKey freeBlockKey(const std::string& run_dir, const std::function<void()>& remake, int tries) {
  const std::string keeper = run_dir + "/" + SHM_KEY_PATH;
  Held held;
  BlockKey chosen;
  for (chosen.tries = 1;; ++chosen.tries) {
    errno = 0;
    chosen.key = Block(run_dir).key();
    if (chosen.key == -1)
      throw Failure("cannot derive the shared block's key from " + keeper + ": " + std::strerror(errno));
    const std::optional<std::string> holder = keyHolder(chosen.key);
    if (!holder) return chosen;
    if (!chosen.refused) {
      chosen.refused = chosen.key;
      chosen.holder = *holder;
    }
    if (chosen.tries >= tries)
      throw Failure("no free key for the shared block in " + run_dir + ": the keys of " + std::to_string(tries) +
                    " files made for " + SHM_KEY_PATH + " were all held, the first (" + keyText(*chosen.refused) +
                    ") by " + chosen.holder + "; ipcs -m shows them, or take another run directory");
    held.hold(keeper);
    remake();
    held.emptyLast();
  }
}

std::string keyText(key_t key) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(key));
  return text;
}

std::string keyChangeMessage(const BlockKey& key) {
  if (!key.refused) return std::string();
  return "the block's key " + keyText(*key.refused) + " was held by " + key.holder + "; using " + keyText(key.key) +
         ", the key of " + SHM_KEY_PATH + " made anew (" + std::to_string(key.tries) + " files made)";
}

std::string keyChangeNote(const BlockKey& key) {
  if (!key.refused) return std::string();
  return "block key " + keyText(key.key) + ": " + keyText(*key.refused) + " was held by " + key.holder;
}

}  // namespace navsys
