// A port's own object, and what a tool with a port of its own asks of it.
#include <rtc/client/client.h>

#include "client_impl.h"
#include "convert.h"

namespace rtc_client {

namespace {

// Describes the port by its owner and path for error messages, so both should be filled in before
// a call is made.
detail::Target targetOf(const RemotePort& port) { return detail::component(port.info.owner, port.path); }

}  // namespace

// Looks up the component first, then picks the port among that component's ports. An address that
// fits several ports is an error listing each candidate on its own line, rather than a silent
// choice of the first.
RemotePort Client::port(const std::string& address) {
  const PortAddress a = parsePortAddress(address);
  auto c = impl_->component(a.instance);
  const auto named = portsNamed(a, impl_->ports(c));
  if (named.size() > 1) {
    std::string candidates;
    for (const auto& p : named) candidates += "\n  " + describePort(p);
    throw Error(Error::Kind::Ambiguous,
                address + " names several ports: name one by index (Instance:#index); the candidates are" + candidates);
  }
  RemotePort p;
  p.info = named[0];
  p.path = c.bound.entry.path;
  p.ref = impl_->port(c, named[0]);
  return p;
}

// Reads the far end of each connector, in connector order: the out-port when the given port is an
// in-port, and the other way round. Each peer costs one more remote call for its profile.
std::vector<RemotePort> Client::peersOf(const RemotePort& port, const std::string& action) {
  const bool in = port.info.kind == PortKind::In;
  RTC::Remote::ConnectorList_var list = impl_->call(action, targetOf(port), [&] { return port.ref->get_connectors(); });
  std::vector<RemotePort> peers;
  for (CORBA::ULong i = 0; i < list->length(); ++i) {
    RemotePort p;
    // The list releases its references when this function returns, so each peer takes its own.
    p.ref = RTC::Remote::DataPort::_duplicate(in ? list[i].out_port.in() : list[i].in_port.in());
    detail::setTimeout(p.ref.in(), impl_->timeout());
    // For "logger.42:in" the owner becomes "logger.42"; a name without a colon is taken whole.
    const std::string name = in ? list[i].out_name.in() : list[i].in_name.in();
    // Until its profile is read, the connector's name is all there is.
    p.info.owner = name.substr(0, name.find(':'));
    p.path = name;
    RTC::Remote::PortProfile_var profile = impl_->call(action, targetOf(p), [&] { return p.ref->get_profile(); });
    p.info = detail::toPort(profile.in());
    peers.push_back(p);
  }
  return peers;
}

CORBA::TypeCode_ptr Client::recordType(const RemotePort& port, const std::string& action) {
  return impl_->call(action, targetOf(port), [&] { return port.ref->get_type(); });
}

// The remote port does the joining, with own as its peer. A port that works like OwnPortServant
// calls own back before it answers, so own must already be active. The id returned is the one
// part() and put() take.
std::string Client::join(const RemotePort& port, RTC::Remote::DataPort_ptr own, const std::string& action) {
  RTC::Remote::ConnectorProfile_var c = impl_->call(action, targetOf(port), [&] { return port.ref->connect(own); });
  return c->id.in();
}

void Client::part(const RemotePort& port, const std::string& connector_id) {
  try {
    port.ref->disconnect(connector_id.c_str());
  } catch (const CORBA::Exception&) {
    // Ended from the other side, or its program has gone: nothing is left.
  }
}

void Client::put(const RemotePort& port, const std::string& id, unsigned long long batch,
                 const RTC::Remote::RecordList& records, const std::string& action) {
  // The answer counts refused records, and anything but 0 becomes an Error. A receiver like
  // OwnPortServant also answers 0 for a batch number that has not risen, so success does not prove
  // delivery.
  const CORBA::ULong refused =
      impl_->call(action, targetOf(port), [&] { return port.ref->put(id.c_str(), batch, records); });
  if (refused != 0)
    throw Error(Error::Kind::Refused, action + ": " + port.name() + " refused " + std::to_string(refused) +
                                          " record(s) that are not one " + port.info.data_type + " each");
}

}  // namespace rtc_client
