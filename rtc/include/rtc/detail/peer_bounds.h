// Checks of what a remote peer hands a port, against <rtc/detail/bounds.h>: each
// gives empty when it fits, else the reason ready to print.
#ifndef RTC_DETAIL_PEER_BOUNDS_H
#define RTC_DETAIL_PEER_BOUNDS_H

#include <RTCRemote.hh>

#include <string>

namespace RTC {

// A connector handed in at attach: its id, port names, properties and port
// references.
std::string unfitConnector(const Remote::ConnectorProfile& connector);

// The names and types of a peer port's profile, as connect and attach
// read them (not its connectors: they are not kept).
std::string unfitPeerProfile(const Remote::PortProfile& profile);

}  // namespace RTC

#endif
