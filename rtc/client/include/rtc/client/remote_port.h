// A port's own object, for tools that take part in the data flow themselves
// (rtc-ctl print, inject, record and play): they serve a port of their own
// (own_port.h) and join it to the system's ports through the same connect
// as any other.
#ifndef RTC_CLIENT_REMOTE_PORT_H
#define RTC_CLIENT_REMOTE_PORT_H

#include <rtc/client/types.h>

#include <RTCRemote.hh>

#include <string>

namespace rtc_client {

struct RemotePort {
  PortInfo info;
  std::string path;               // the owner's name in the naming service
  RTC::Remote::DataPort_var ref;  // with the client's call time-out
  std::string name() const { return info.owner + ":" + info.name; }
};

}  // namespace rtc_client

#endif
