// Port addresses as users write them, and the choice of the ports a
// connect joins. Pure functions: no broker involved.
//
//   Waycalc0:in       the port named "in" of Waycalc0
//   Waycalc0:#1       its port number 1, in registration order
//   vm/Waycalc0:out   the same on host "vm", where two hosts share a name
#ifndef RTC_CLIENT_ADDRESS_H
#define RTC_CLIENT_ADDRESS_H

#include <rtc/client/types.h>

#include <string>
#include <vector>

namespace rtc_client {

struct PortAddress {
  std::string instance;  // "Waycalc0" or "vm/Waycalc0"
  std::string port;      // the name, empty when by index
  int index = -1;        // >= 0 when written as #N
  std::string text;      // as written, for messages
};

// Throws Error(BadAddress) with the accepted forms when `text` is not one.
PortAddress parsePortAddress(const std::string& text);

// The ports of a component that an address names (one when by index).
// Throws Error(NotFound) listing the component's ports when none does.
std::vector<PortInfo> portsNamed(const PortAddress& address, const std::vector<PortInfo>& ports);

// "Waycalc0:#1 in-port \"in\" of targetdata"
std::string describePort(const PortInfo& port);

struct PortPair {
  PortInfo out;
  PortInfo in;
};

// Picks the out-port and the in-port that a connect of `out` to `in`
// joins, among the ports each address names: the only out-port and
// in-port, or, where a name is shared, the only pair whose data types
// fit. Throws Error(NotFound) when a side has no port of the right kind
// and Error(Ambiguous), listing the candidates, when several pairs fit.
// When exactly one port stands on each side the pair is returned even if
// the types differ, so the component itself refuses and says why.
PortPair choosePorts(const PortAddress& out_address, const std::vector<PortInfo>& out_ports,
                     const PortAddress& in_address, const std::vector<PortInfo>& in_ports);

}  // namespace rtc_client

#endif
