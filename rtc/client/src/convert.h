// From the remote interfaces' structures to the library's plain ones.
#ifndef RTC_CLIENT_SRC_CONVERT_H
#define RTC_CLIENT_SRC_CONVERT_H

#include <rtc/client/types.h>

#include <RTCRemote.hh>

namespace rtc_client {
namespace detail {

State toState(RTC::Remote::LifeCycleState state);
Connection toConnection(const RTC::Remote::ConnectorProfile& c);
PortInfo toPort(const RTC::Remote::PortProfile& p);
ComponentInfo toComponent(const RTC::Remote::ComponentProfile& p, const std::string& path);

}  // namespace detail
}  // namespace rtc_client

#endif
