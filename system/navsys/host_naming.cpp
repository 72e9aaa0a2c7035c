/*
 * Finds or makes the places in the name server where hosts publish their status, starting from its
 * address and going through the root and the system's context to one host's object. Functions
 * returning a _ptr pass ownership to the caller, who keeps it in a _var. Missing names and
 * unreachable servers come out as CORBA exceptions, a bad address as Failure.
 */
#include "host_naming.h"

#include "run.h"

namespace navsys {
namespace host_naming {

namespace {

CosNaming::Name systemContext() {
  CosNaming::Name name;
  name.length(1);
  name[0].id = "navsys";
  name[0].kind = "system_cxt";
  return name;
}

}  // namespace

CORBA::ORB_ptr orb() {
  int argc = 0;
  // Once the process has its ORB, this returns another reference to it rather than making a new
  // one.
  return CORBA::ORB_init(argc, nullptr);
}

RTC::config::NameServer parsedServer(const std::string& address) {
  std::vector<RTC::config::NameServer> servers;
  std::string error;
  // A list of several servers parses well but is refused too, as the hosts must meet in a single
  // one.
  if (!RTC::config::parseNameServers(address, servers, error) || servers.size() != 1)
    throw Failure("the name server's address " + address + ": " + error);
  return servers.front();
}

CosNaming::NamingContext_ptr rootOf(const std::string& nameserver) {
  CORBA::ORB_var broker = orb();
  CORBA::Object_var obj = broker->string_to_object(RTC::config::corbaloc(parsedServer(nameserver)).c_str());
  // Set before the narrow, which may itself call the server and would otherwise wait without this
  // limit.
  omniORB::setClientCallTimeout(obj.in(), call_ms);
  CosNaming::NamingContext_ptr root = CosNaming::NamingContext::_narrow(obj.in());
  if (CORBA::is_nil(root)) throw Failure("no naming service at " + nameserver);
  return root;
}

CosNaming::Name statusName(const std::string& host) {
  CosNaming::Name name;
  name.length(1);
  name[0].id = host.c_str();
  name[0].kind = "status";
  return name;
}

CosNaming::NamingContext_ptr contextOf(CosNaming::NamingContext_ptr root, bool make) {
  try {
    CORBA::Object_var obj = root->resolve(systemContext());
    CosNaming::NamingContext_ptr context = CosNaming::NamingContext::_narrow(obj.in());
    if (!CORBA::is_nil(context)) omniORB::setClientCallTimeout(context, call_ms);
    return context;
  } catch (const CosNaming::NamingContext::NotFound&) {
    if (!make) return CosNaming::NamingContext::_nil();
  }
  try {
    CosNaming::NamingContext_ptr context = root->bind_new_context(systemContext());
    omniORB::setClientCallTimeout(context, call_ms);
    return context;
  } catch (const CosNaming::NamingContext::AlreadyBound&) {
    // The retry passes false, so it cannot recurse again; it gives nil if the context has vanished
    // in between.
    return contextOf(root, false);  // another host's navsys made it meanwhile
  }
}

std::string corbaWhy(const CORBA::Exception& e) {
  const std::string name = e._name();
  if (name == "TRANSIENT" || name == "TIMEOUT" || name == "COMM_FAILURE") return "not answering";
  if (name == "OBJECT_NOT_EXIST") return "gone";
  return name;
}

Navsys::HostStatus_ptr statusObject(CosNaming::NamingContext_ptr context, const std::string& host) {
  // NotFound is let through to the caller; takeDownHost() tells it apart from a host that does not
  // answer.
  CORBA::Object_var obj = context->resolve(statusName(host));
  omniORB::setClientCallTimeout(obj.in(), call_ms);
  return Navsys::HostStatus::_narrow(obj.in());
}

}  // namespace host_naming
}  // namespace navsys
