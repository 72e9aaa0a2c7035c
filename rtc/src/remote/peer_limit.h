// How many connections one process of this host may hold to this program's
// Unix socket. omniORB bounds connections and threads for the whole server
// only, so a single peer opening connections in a loop would take what every
// other peer needs. Counted by the peer's process (SO_PEERCRED) as each
// connection comes, those past the bound are closed at once, with one
// warning for each flooding peer.
#ifndef RTC_SRC_PEER_LIMIT_H
#define RTC_SRC_PEER_LIMIT_H

#include <string>

namespace RTC {
namespace peers {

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
