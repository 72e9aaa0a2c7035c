/*
 * Shares memory between two processes of one user and tells whether a process still runs. One side
 * creates a sealed memory file; the other, given its pid, descriptor number, size and inode,
 * checks that file and maps the same pages. Both end in a Segment that unmaps on destruction.
 * Failures return null with the reason in `error`, and each path closes the descriptors it opened.
 */
#include "shm/shm_segment.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace RTC {
namespace shm {

namespace {

// Reads errno, so it has to run before a close() or other call that may change it.
std::string why(const std::string& what) { return what + ": " + std::strerror(errno); }

// F_SEAL_SEAL freezes the set: no later seal, such as one against writing, can be added.
const unsigned kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

}  // namespace

std::unique_ptr<Segment> Segment::create(std::size_t bytes, std::string& error, const char* name) {
  int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    error = why("cannot make a shared-memory segment (memfd_create)");
    return nullptr;
  }
  // Sealed, so that no one can shrink it under a mapping (a read past its
  // end would be SIGBUS).
  if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0 || fcntl(fd, F_ADD_SEALS, kSeals) != 0) {
    error = why("cannot size a shared-memory segment of " + std::to_string(bytes) + " bytes");
    ::close(fd);
    return nullptr;
  }
  // The inode is needed for the Segment, so a failed fstat takes the same way out as a failed
  // mmap.
  struct stat st {};
  void* base = fstat(fd, &st) == 0 ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  if (base == MAP_FAILED) {
    error = why("cannot map a shared-memory segment of " + std::to_string(bytes) + " bytes");
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<Segment>(new Segment(base, bytes, fd, st.st_ino));
}

std::unique_ptr<Segment> Segment::open(pid_t pid, int fd, std::size_t bytes, std::string& error, std::uint64_t inode) {
  const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  // A path handle opens nothing: a terminal or a device named by a forged
  // offer is neither opened nor waited on.
  int handle = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (handle < 0) {
    error = why("cannot open the shared-memory segment " + path);
    return nullptr;
  }
  struct stat st {};
  std::string wrong;
  if (fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) {
    wrong = "not a memory file";
  } else if (inode != 0 && st.st_ino != inode) {
    wrong = "another file than the one offered";
  } else if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    // Any group or other bit refuses the file: 0600 & 077 is 0 and passes, 0640 & 077 is 040 and
    // does not.
    wrong = "not this user's alone";
  } else if (static_cast<std::size_t>(st.st_size) != bytes) {
    wrong = std::to_string(st.st_size) + " bytes, not " + std::to_string(bytes);
  }
  int mine = -1;
  if (wrong.empty()) {
    // Reopens the very file checked above, even if the peer has since given its descriptor number
    // to another.
    const std::string again = "/proc/self/fd/" + std::to_string(handle);
    mine = ::open(again.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (mine < 0) wrong = std::string("not to be opened (") + std::strerror(errno) + ")";
  }
  ::close(handle);
  if (wrong.empty()) {
    int seals = fcntl(mine, F_GET_SEALS);
    // The sign is tested first: -1 made unsigned has every bit set and would pass the mask.
    if (seals < 0 || (static_cast<unsigned>(seals) & kSeals) != kSeals) wrong = "not sealed against resizing";
  }
  if (!wrong.empty()) {
    error = "the shared-memory segment " + path + " is " + wrong;
    if (mine >= 0) ::close(mine);
    return nullptr;
  }
  void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, mine, 0);
  ::close(mine);
  if (base == MAP_FAILED) {
    error = why("cannot map the shared-memory segment " + path);
    return nullptr;
  }
  return std::unique_ptr<Segment>(new Segment(base, bytes, -1, st.st_ino));
}

Segment::~Segment() {
  munmap(base_, size_);
  closeFile();
}

void Segment::closeFile() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second call harmless: the destructor calls this too, and the number may by then belong
  // to another file.
  fd_ = -1;
}

std::string hostKey() {
  std::ifstream boot("/proc/sys/kernel/random/boot_id");
  std::string key;
  if (!std::getline(boot, key) || key.empty()) return "";
  // The network namespace too: processes in two of them are treated as
  // on two hosts, as they are to everything else that talks to them.
  for (const char* ns : {"/proc/self/ns/pid", "/proc/self/ns/user", "/proc/self/ns/net"}) {
    char link[64];
    ssize_t n = readlink(ns, link, sizeof link);
    // readlink cuts without an error and adds no terminator, so a full buffer counts as a failure.
    if (n <= 0 || n == static_cast<ssize_t>(sizeof link)) return "";
    key += "/" + std::string(link, static_cast<std::size_t>(n));
  }
  return key;
}

ProcessWatch::ProcessWatch(pid_t pid) : pid_(pid), fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}

ProcessWatch::~ProcessWatch() {
  if (fd_ >= 0) ::close(fd_);
}

// Without a pidfd, signal 0 only probes the number; EPERM still means that a process has it.
bool ProcessWatch::alive() const {
  if (fd_ < 0) return kill(pid_, 0) == 0 || errno == EPERM;
  // A pidfd is readable once its process has ended.
  pollfd p{fd_, POLLIN, 0};
  // The zero timeout keeps this from blocking; only a result of 0, no event, means alive.
  return poll(&p, 1, 0) == 0;
}

}  // namespace shm
}  // namespace RTC
