// How many connections one process of this host may hold to this program's
// Unix socket. omniORB bounds connections and threads for the whole server
// only, so a single peer opening connections in a loop would take what every
// other peer needs. Counted by the peer's process (SO_PEERCRED) as each
// connection comes, the newest past the bound are closed, each peer's with
// one warning.
#ifndef RTC_SRC_PEER_LIMIT_H
#define RTC_SRC_PEER_LIMIT_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace RTC {
namespace peers {

// One connection accepted on the socket: the peer's process and the
// socket's inode, which grows with each new socket.
struct Accepted {
  pid_t pid;
  std::uint64_t inode;
};

// The connections past the first `most` of each process, oldest first:
// those to close.
std::vector<Accepted> pastBound(std::vector<Accepted> all, unsigned most);

// Installs the count on every connection the broker accepts on a Unix
// socket; after ORB_init, before the POA manager is active.
void limitPerProcess(unsigned most);

// The queue of the broker's listening Unix socket at `path` made `length`
// long: omniORB listens with a queue of 5 on Unix sockets whatever its
// listenBacklog, and a full queue refuses a connection at once. False,
// with the reason, when no such socket is found.
bool lengthenQueue(const std::string& path, int length, std::string& error);

}  // namespace peers
}  // namespace RTC

#endif
