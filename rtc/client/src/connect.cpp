// Joining and parting ports.
#include <rtc/client/client.h>

#include "client_impl.h"
#include "convert.h"

namespace rtc_client {

// Both port lists are read before choosing, because the choice weighs the two addresses together.
// The output port makes the connection, so a failure is reported against the output's component.
Connection Client::connect(const std::string& out, const std::string& in) {
  const PortAddress oa = parsePortAddress(out);
  const PortAddress ia = parsePortAddress(in);
  auto oc = impl_->component(oa.instance);
  auto ic = impl_->component(ia.instance);
  const PortPair pair = choosePorts(oa, impl_->ports(oc), ia, impl_->ports(ic));
  RTC::Remote::DataPort_var op = impl_->port(oc, pair.out);
  RTC::Remote::DataPort_var ip = impl_->port(ic, pair.in);
  RTC::Remote::ConnectorProfile_var c =
      impl_->call("cannot connect " + out + " to " + in, oc.target, [&] { return op->connect(ip); });
  return detail::toConnection(c.in());
}

// An address may match several ports, so each matching output is checked against all matching
// inputs. Returns how many connectors were ended, at least 1.
int Client::disconnect(const std::string& out, const std::string& in) {
  const PortAddress oa = parsePortAddress(out);
  const PortAddress ia = parsePortAddress(in);
  auto oc = impl_->component(oa.instance);
  auto ic = impl_->component(ia.instance);
  const auto outs = portsNamed(oa, impl_->ports(oc));
  const auto ins = portsNamed(ia, impl_->ports(ic));
  // Fetched once before the loops, not again for each connector.
  std::vector<RTC::Remote::DataPort_var> in_refs;
  for (const auto& i : ins) in_refs.emplace_back(impl_->port(ic, i));

  const std::string action = "cannot disconnect " + out + " from " + in;
  int ended = 0;
  for (const auto& o : outs) {
    RTC::Remote::DataPort_var op = impl_->port(oc, o);
    RTC::Remote::ConnectorList_var list = impl_->call(action, oc.target, [&] { return op->get_connectors(); });
    for (CORBA::ULong k = 0; k < list->length(); ++k) {
      const RTC::Remote::ConnectorProfile& c = list[k];
      bool joins = false;
      // Once one input matches, the short-circuit skips the comparisons left, each of which may be
      // a remote call.
      for (auto& ref : in_refs)
        joins = joins || impl_->call(action, ic.target, [&] { return c.in_port->_is_equivalent(ref); });
      if (!joins) continue;
      // The list is a local copy and connectors are ended by id, so removing one does not shift
      // the loop.
      impl_->call(action, oc.target, [&] { op->disconnect(c.id); });
      ++ended;
    }
  }
  if (ended == 0) throw Error(Error::Kind::NotFound, action + ": they are not connected");
  return ended;
}

int Client::disconnectAll(const std::string& port) {
  // The parameter hides the method of the same name, hence this->.
  const RemotePort p = this->port(port);
  const auto target = detail::component(p.info.owner, p.path);
  const std::string action = "cannot disconnect " + port;
  // Read before the disconnection, since afterwards there would be nothing to count. No connectors
  // gives 0 here, where disconnect throws NotFound.
  RTC::Remote::ConnectorList_var list = impl_->call(action, target, [&] { return p.ref->get_connectors(); });
  impl_->call(action, target, [&] { p.ref->disconnect_all(); });
  return static_cast<int>(list->length());
}

}  // namespace rtc_client
