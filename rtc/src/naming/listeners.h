// Who listens on this host's Unix sockets, from the kernel's own table: a
// holder of a name whose socket has a listener is alive without a call to
// it, so choosing a number costs the holders nothing.
#ifndef RTC_SRC_NAMING_LISTENERS_H
#define RTC_SRC_NAMING_LISTENERS_H

#include <omniORB4/CORBA.h>

#include <set>
#include <string>
#include <vector>

namespace RTC {

// The paths of the Unix stream sockets some process of this host (of this
// network namespace) listens on now: one read of /proc/net/unix. Empty
// when it cannot be read.
std::set<std::string> unixListeners();

// The socket files of obj's giop:unix addresses; none for other transports.
std::vector<std::string> unixPaths(CORBA::Object_ptr obj);

// True when one of obj's Unix sockets is in `listening`.
bool listensOn(CORBA::Object_ptr obj, const std::set<std::string>& listening);

}  // namespace RTC

#endif
