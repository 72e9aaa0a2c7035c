// A name server on a Unix socket queues only a few connections at a time
// (omniNames five); when many programs start at once the others are refused
// at once, where over TCP they would wait in the queue. Calls on a
// reference marked here wait and try again, for up to about two seconds,
// while the socket is there but its queue is full.
#ifndef RTC_DETAIL_BUSY_RETRY_H
#define RTC_DETAIL_BUSY_RETRY_H

#include <omniORB4/CORBA.h>

#include <string>

namespace RTC {
namespace sockets {

// Marks `object` (a reference served at the Unix socket `socket`). Nothing
// for an empty path.
void retryWhileBusy(CORBA::Object_ptr object, const std::string& socket);

}  // namespace sockets
}  // namespace RTC

#endif
