// The memory of one ring, shared by two processes of one user: a memory
// file of the writer's (memfd), sealed against resizing, that the reader
// opens through /proc/<writer pid>/fd/<n> and maps. It has no name in any
// file system, so it lasts as long as a process maps it or holds it open
// and no longer: a side killed with SIGKILL leaves nothing behind, and no
// start has to clean up after another.
#ifndef RTC_SRC_SHM_SEGMENT_H
#define RTC_SRC_SHM_SEGMENT_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace RTC {
namespace shm {

class Segment {
 public:
  // A new zeroed segment of `bytes`, open to its user alone, its file
  // called `name` (what /proc/PID/maps shows); null, with the reason, when
  // the system gives none.
  static std::unique_ptr<Segment> create(std::size_t bytes, std::string& error, const char* name = "rtc-ring");
  // The segment file `fd` of process `pid`, mapped; null, with the reason,
  // unless it is a sealed memory file of this user of exactly `bytes` and,
  // when `inode` is not 0, that very file (a number the process may since
  // have given to another file). Nothing else is opened for reading or
  // writing: the file is looked at through a path handle first.
  static std::unique_ptr<Segment> open(pid_t pid, int fd, std::size_t bytes, std::string& error,
                                       std::uint64_t inode = 0);
  ~Segment();
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;

  void* base() const { return base_; }
  std::size_t size() const { return size_; }
  // The file, for the peer to open; -1 once closed.
  int fd() const { return fd_; }
  // Its inode number, which names it to the peer beside fd().
  std::uint64_t inode() const { return inode_; }
  // Lets the file go once the peer has mapped it; the mapping stays.
  void closeFile();

 private:
  Segment(void* base, std::size_t size, int fd, std::uint64_t inode)
      : base_(base), size_(size), fd_(fd), inode_(inode) {}

  void* base_;
  std::size_t size_;
  int fd_;
  std::uint64_t inode_;
};

// What names this host as seen from here: its boot and the process, user
// and network namespaces, so that two processes with the same key mean the
// same process by the same number and are on one host as far as the network
// tells. Empty when it cannot be told.
std::string hostKey();

// A process to watch for its end, immune to its number being reused.
class ProcessWatch {
 public:
  explicit ProcessWatch(pid_t pid);
  ~ProcessWatch();
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;
  // False once the process has ended.
  bool alive() const;

 private:
  pid_t pid_;
  int fd_;  // a pidfd, or -1 where there is none: then the number is asked
};

}  // namespace shm
}  // namespace RTC

#endif
