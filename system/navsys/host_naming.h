// The name server as the hosts of a system over several meet in it: the
// system's context, navsys.system_cxt, holding each host's status object
// as HOST.status. Every call waits call_ms at most.
#ifndef NAVSYS_HOST_NAMING_H
#define NAVSYS_HOST_NAMING_H

#include <rtc/Config.h>

#include <host_status.hh>
#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <string>

namespace navsys {
namespace host_naming {

constexpr unsigned call_ms = 2000;

CORBA::ORB_ptr orb();
// Throws Failure for an address that is not one name server's.
RTC::config::NameServer parsedServer(const std::string& address);
CosNaming::NamingContext_ptr rootOf(const std::string& nameserver);
CosNaming::Name statusName(const std::string& host);
// The system's context, made when `make` and it is not there; nil when it
// is not there.
CosNaming::NamingContext_ptr contextOf(CosNaming::NamingContext_ptr root, bool make);
Navsys::HostStatus_ptr statusObject(CosNaming::NamingContext_ptr context, const std::string& host);
// "not answering", "gone", or the exception's name.
std::string corbaWhy(const CORBA::Exception& e);

}  // namespace host_naming
}  // namespace navsys

#endif
