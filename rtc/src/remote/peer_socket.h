// The Unix socket a peer on this host serves on, read from its reference,
// so that a failed connection can be told apart: a socket whose queue is
// full belongs to a peer that is stopped or busy, not gone.
#ifndef RTC_SRC_PEER_SOCKET_H
#define RTC_SRC_PEER_SOCKET_H

#include <omniORB4/CORBA.h>

#include <string>

namespace RTC {

// The path of the first Unix socket in the reference's profiles; empty
// when it has none (a peer reached over TCP or SSL).
std::string unixSocketOf(CORBA::Object_ptr object);

}  // namespace RTC

#endif
