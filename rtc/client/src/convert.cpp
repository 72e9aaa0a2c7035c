/*
 * Copies the broker's component, port and connector structures into the library's own, so callers
 * can keep the results after the originals are freed. A component's conversion goes down its
 * ports, and each port's goes down its connectors. The functions make no remote calls and share no
 * state, so they can run in any order.
 */
#include "convert.h"

#include <cstring>

namespace rtc_client {
namespace detail {
namespace {

NameValues toNameValues(const RTC::Remote::NameValueList& list) {
  NameValues out;
  for (CORBA::ULong i = 0; i < list.length(); ++i) out.emplace_back(list[i].name.in(), list[i].value.in());
  return out;
}

}  // namespace

State toState(RTC::Remote::LifeCycleState state) {
  switch (state) {
    case RTC::Remote::CREATED:
      return State::Created;
    case RTC::Remote::INACTIVE:
      return State::Inactive;
    case RTC::Remote::ACTIVE:
      return State::Active;
    case RTC::Remote::ERROR:
      return State::Error;
  }
  // A value outside the four cases above is reported as Error too.
  return State::Error;
}

Connection toConnection(const RTC::Remote::ConnectorProfile& c) {
  // interface_type starts empty and stays so when the connector has no such property. If the
  // property occurs twice, the later value wins.
  Connection out{c.id.in(), c.out_name.in(), c.in_name.in(), ""};
  for (CORBA::ULong i = 0; i < c.properties.length(); ++i) {
    if (std::strcmp(c.properties[i].name.in(), "dataport.interface_type") == 0)
      out.interface_type = c.properties[i].value.in();
  }
  return out;
}

PortInfo toPort(const RTC::Remote::PortProfile& p) {
  PortInfo out;
  out.name = p.name.in();
  out.owner = p.owner.in();
  // Whatever is not OUT_PORT counts as an in-port.
  out.kind = p.kind == RTC::Remote::OUT_PORT ? PortKind::Out : PortKind::In;
  out.data_type = p.data_type.in();
  out.repository_id = p.repository_id.in();
  for (CORBA::ULong i = 0; i < p.transfer_kinds.length(); ++i) out.transfer_kinds.push_back(p.transfer_kinds[i].in());
  out.index = p.index;
  for (CORBA::ULong i = 0; i < p.connectors.length(); ++i) out.connections.push_back(toConnection(p.connectors[i]));
  out.counters = toNameValues(p.properties);
  return out;
}

ComponentInfo toComponent(const RTC::Remote::ComponentProfile& p, const std::string& path) {
  ComponentInfo out;
  out.instance = p.instance_name.in();
  out.type = p.type_name.in();
  out.path = path;
  out.properties = toNameValues(p.properties);
  for (CORBA::ULong i = 0; i < p.ports.length(); ++i) out.ports.push_back(toPort(p.ports[i]));
  out.state = toState(p.state);
  out.rate = p.rate;
  out.pid = p.pid;
  return out;
}

}  // namespace detail
}  // namespace rtc_client
