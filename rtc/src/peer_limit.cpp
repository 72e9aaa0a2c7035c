#include "peer_limit.h"

#include "log.h"

#include <omniORB4/CORBA.h>
#include <omniORB4/omniInterceptors.h>
// The accepted connection's socket: omniORB's own headers, as installed.
#include <omniORB4/internal/giopStrand.h>
#include <omniORB4/unixConnection.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace RTC {
namespace peers {

namespace {

struct Connection {
  Accepted peer;
  int fd;
};

struct State {
  std::mutex mutex;  // one count at a time
  unsigned most = 0;
  std::vector<Connection> held;                     // those taken, as far as the last count knows
  std::chrono::steady_clock::time_point looked_at;  // when all were last looked at
  pid_t warned = 0;                                 // the last process told, and when: one warning per flood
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

// The connections accepted on the socket bound to `path`: every socket of
// this process bound there that does not listen, in whichever of omniORB's
// ways it is served (a thread of its own, or the pool, which looks at a
// connection only once it speaks).
std::vector<Connection> acceptedOn(const sockaddr_un& path) {
  std::vector<Connection> found;
  std::string error;
  eachFile(
      [&](int fd) {
        sockaddr_un address;
        if (!boundTo(fd, address) || std::strncmp(address.sun_path, path.sun_path, sizeof path.sun_path) != 0 ||
            listening(fd))
          return true;
        ucred peer{};
        socklen_t size = sizeof peer;
        const std::uint64_t inode = inodeOf(fd);
        if (inode != 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0)
          found.push_back({{peer.pid, inode}, fd});
        return true;
      },
      error);
  return found;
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
  sockaddr_un path;
  ucred peer{};
  socklen_t size = sizeof peer;
  if (mine == 0 || !boundTo(fd, path) || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return true;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  const auto now = std::chrono::steady_clock::now();
  if (now - s.looked_at >= std::chrono::seconds(1)) {
    // Now and then all of them: omniORB's pool, past its threads of their
    // own, looks at a connection only once it speaks, so one that never
    // does is seen here alone.
    s.held = acceptedOn(path);
    s.looked_at = now;
  } else {
    s.held.erase(
        std::remove_if(s.held.begin(), s.held.end(), [](const Connection& c) { return inodeOf(c.fd) != c.peer.inode; }),
        s.held.end());
    s.held.push_back({{peer.pid, mine}, fd});
  }
  std::vector<Accepted> peers;
  for (const auto& c : s.held) peers.push_back(c.peer);
  for (const Accepted& cut : pastBound(peers, s.most)) {
    warn(s, cut.pid);
    const auto at =
        std::find_if(s.held.begin(), s.held.end(), [&cut](const Connection& c) { return c.peer.inode == cut.inode; });
    if (cut.inode == mine) {
      info.reject = 1;
      info.why = "the peer process holds too many connections (corba.peer_connections)";
    } else if (inodeOf(at->fd) == cut.inode) {
      // Its end read, omniORB closes it.
      ::shutdown(at->fd, SHUT_RDWR);
    }
    s.held.erase(at);
  }
  return true;
}

}  // namespace

std::vector<Accepted> pastBound(std::vector<Accepted> all, unsigned most) {
  std::sort(all.begin(), all.end(),
            [](const Accepted& a, const Accepted& b) { return a.pid != b.pid ? a.pid < b.pid : a.inode < b.inode; });
  std::vector<Accepted> past;
  for (std::size_t i = 0, first = 0; i < all.size(); ++i) {
    if (i > 0 && all[i].pid != all[i - 1].pid) first = i;
    if (i - first >= most) past.push_back(all[i]);
  }
  return past;
}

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
