#include "testing/key_dir.h"

#include "shm_gps.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace shm_testing {

namespace fs = std::filesystem;

namespace {

void removeSegments(key_t key) {
  int id;
  while ((id = shmget(key, 0, 0)) >= 0) {
    if (shmctl(id, IPC_RMID, nullptr) < 0) {
      return;
    }
  }
}

// Tests run side by side, and two fresh copies can still share a key: the
// key keeps only 16 bits of the inode. A lock file per key, held for the
// directory's life, settles which test has it. -1 when another holds it.
int lockKey(key_t key) {
  char name[64];
  std::snprintf(name, sizeof name, "seghold-key-%08x.lock", static_cast<unsigned>(key));
  const std::string path = (fs::temp_directory_path() / name).string();
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw std::runtime_error("open(" + path + "): " + std::strerror(errno));
  }
  if (flock(fd, LOCK_EX | LOCK_NB) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

const std::string& segholdProgram() {
  static const std::string path = BIN_seghold;
  return path;
}

KeyDir::KeyDir() {
  const std::string& dir = dir_.path();
  try {
    // A key can collide with a segment somebody else holds (only 16 bits
    // of the inode count); a new copy gets a new inode.
    for (int attempt = 0; attempt < 16; ++attempt) {
      addProgram(segholdProgram(), SHM_KEY_PATH);
      const std::string file = dir + "/" + SHM_KEY_PATH;
      key_ = ftok(file.c_str(), SHM_KEY_ID);
      if (key_ == -1) {
        throw std::runtime_error("ftok(" + file + "): " + std::strerror(errno));
      }
      const int lock = lockKey(key_);
      if (lock >= 0 && shmget(key_, 0, 0) < 0) {
        lock_fd_ = lock;
        janitor_.emplace(key_, dir);
        return;
      }
      if (lock >= 0) {
        close(lock);
      }
      fs::rename(file, file + "." + std::to_string(attempt));
    }
    throw std::runtime_error("no free segment key in " + dir);
  } catch (...) {
    if (lock_fd_ >= 0) {
      close(lock_fd_);
    }
    throw;
  }
}

KeyDir::~KeyDir() {
  removeSegments(key_);
  if (lock_fd_ >= 0) {
    close(lock_fd_);
  }
}

void KeyDir::addProgram(const std::string& source, const std::string& name) const {
  const std::string& dir = dir_.path();
  std::error_code error;
  fs::copy_file(source, fs::path(dir) / name, fs::copy_options::overwrite_existing, error);
  if (error) {
    throw std::runtime_error("copy " + source + " to " + dir + "/" + name + ": " + error.message());
  }
}

void removeSegmentUnder(key_t key, int id) {
  shmid_ds info;
  if (shmctl(id, IPC_STAT, &info) == 0 && info.shm_perm.__key == key) {
    shmctl(id, IPC_RMID, nullptr);
  }
}

}  // namespace shm_testing
