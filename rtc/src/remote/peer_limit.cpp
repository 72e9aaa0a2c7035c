#include "remote/peer_limit.h"

#include "base/log.h"

#include <omniORB4/CORBA.h>
#include <omniORB4/omniInterceptors.h>
// The accepted connection's socket: omniORB's own headers, as installed.
#include <omniORB4/internal/giopStrand.h>
#include <omniORB4/unixConnection.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace RTC {
namespace peers {

namespace {

// A connection taken: the peer's process, the socket's inode and its
// descriptor's number, which names that socket while it is open.
struct Connection {
  pid_t pid;
  std::uint64_t inode;
  int fd;
};

struct State {
  std::mutex mutex;  // one count at a time
  unsigned most = 0;
  std::vector<Connection> held;  // those taken, as far as the last count knows
  pid_t warned = 0;              // the last process told, and when: one warning per flood
  std::chrono::steady_clock::time_point warned_at;
};

// Never destroyed: the broker's threads may accept until the very end.
State& state() {
  static State* s = new State;
  return *s;
}

std::uint64_t inodeOf(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) ? st.st_ino : 0;
}

// Whether a connection taken is still open, asked of /proc by its number
// rather than of the descriptor itself: the descriptor is omniORB's, which
// its threads close and reuse as they please, and a number reused for
// another socket has another inode.
bool stillOpen(const Connection& c) {
  char link[64];
  const std::string path = "/proc/self/fd/" + std::to_string(c.fd);
  const ssize_t size = ::readlink(path.c_str(), link, sizeof link - 1);
  if (size <= 0) return false;
  link[size] = '\0';
  return std::string(link) == "socket:[" + std::to_string(c.inode) + "]";
}

bool boundTo(int fd, sockaddr_un& address) {
  address = sockaddr_un{};
  socklen_t size = sizeof address;
  return ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 && address.sun_family == AF_UNIX &&
         address.sun_path[0] != '\0';
}

bool listening(int fd) {
  int on = 0;
  socklen_t size = sizeof on;
  return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &on, &size) == 0 && on != 0;
}

// Calls `each(fd)` for each open file of this process.
template <class Each>
bool eachFile(Each each, std::string& error) {
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) {
    error = std::string("cannot look at this process's files in /proc/self/fd: ") + std::strerror(errno);
    return false;
  }
  while (const dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != ::dirfd(fds) && !each(fd)) break;
  }
  ::closedir(fds);
  return true;
}

void warn(State& s, pid_t pid) {
  const auto now = std::chrono::steady_clock::now();
  if (pid == s.warned && now - s.warned_at < std::chrono::seconds(10)) return;
  s.warned = pid;
  s.warned_at = now;
  RTC_LOG(Warn,
          "busy: refusing connections from process %d, which holds %u already (corba.peer_connections); it may try "
          "again once it has closed some",
          static_cast<int>(pid), s.most);
}

CORBA::Boolean onAccept(omni::omniInterceptors::serverAcceptConnection_T::info_T& info) {
  auto* connection = dynamic_cast<omni::unixConnection*>(info.strand.connection);
  if (connection == nullptr) return true;  // TCP and SSL peers are not this host's processes
  const int fd = connection->handle();
  const std::uint64_t mine = inodeOf(fd);
  ucred peer{};
  socklen_t size = sizeof peer;
  if (mine == 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return true;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.held.erase(std::remove_if(s.held.begin(), s.held.end(), [](const Connection& c) { return !stillOpen(c); }),
               s.held.end());
  const auto theirs =
      std::count_if(s.held.begin(), s.held.end(), [&peer](const Connection& c) { return c.pid == peer.pid; });
  if (static_cast<unsigned long>(theirs) < s.most) {
    s.held.push_back({peer.pid, mine, fd});
    return true;
  }
  warn(s, peer.pid);
  info.reject = 1;
  info.why = "the peer process holds too many connections (corba.peer_connections)";
  return true;
}

}  // namespace

void limitPerProcess(unsigned most) {
  State& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.most = most;
  }
  omniORB::getInterceptors()->serverAcceptConnection.add(onAccept);
}

bool lengthenQueue(const std::string& path, int length, std::string& error) {
  bool found = false;
  const bool looked = eachFile(
      [&](int fd) {
        sockaddr_un address;
        if (!boundTo(fd, address) || path != address.sun_path || !listening(fd)) return true;
        // Listening again on a listening socket sets its queue's length.
        found = true;
        if (::listen(fd, length) != 0) error = "cannot lengthen the queue of " + path + ": " + std::strerror(errno);
        return false;
      },
      error);
  if (looked && !found) error = "cannot lengthen the queue of " + path + ": no socket of the broker listens there";
  return looked && found && error.empty();
}

}  // namespace peers
}  // namespace RTC
