// What both kinds of port servant do alike.
#include "ports/port_servant_base.h"

#include <rtc/detail/bounds.h>

#include "base/access.h"
#include "ports/in_port_servant.h"
#include "manager/manager_impl.h"
#include "ports/out_port_servant.h"
#include <rtc/detail/peer_bounds.h>
#include "remote/servants.h"

namespace RTC {

// Carries the work that does not depend on a port's direction: life in the POA, the count of
// holders, the profile, and the checks that open a connect or disconnect. The derived servants
// supply counters, connectors, connect, disconnect and put, and the methods here call back into
// them. Whatever belongs to the component is reached through withPort, while facts fixed at
// construction are read without the lock. A servant must be activated before its reference is of
// use.
std::string tooMany(const std::string& port, std::size_t most) {
  return port + " has " + std::to_string(most) + " connections, as many as dataport.max_connections allows";
}

// A _downcast gives null when the exception is of another type, so the tests run until one fits. A
// Failure passes on the peer's own reason; anything else shows its name, so BAD_PARAM reads "the
// peer port failed (BAD_PARAM)".
std::string peerError(const CORBA::Exception& e) {
  if (CORBA::TRANSIENT::_downcast(&e) != nullptr)
    return "the peer port cannot be reached (TRANSIENT): is its program running?";
  if (CORBA::COMM_FAILURE::_downcast(&e) != nullptr) return "the connection to the peer port failed (COMM_FAILURE)";
  if (CORBA::OBJECT_NOT_EXIST::_downcast(&e) != nullptr) return "the peer port no longer exists (OBJECT_NOT_EXIST)";
  if (const auto* f = Remote::Failure::_downcast(&e)) return f->reason.in();
  return std::string("the peer port failed (") + e._name() + ")";
}

// The new servant starts with a count of one, which belongs to the caller and is given back with
// _remove_ref, not delete. Any kind other than In gets an out-port servant.
PortServantBase* PortServantBase::make(std::shared_ptr<ComponentLink> link, PortBase& port, CORBA::ULong index) {
  if (port.kind() == PortKind::In) return new InPortServant(std::move(link), port, index);
  return new OutPortServant(std::move(link), port, index);
}

// Reads the port directly, without the lock, so the caller must see to it that the port exists
// throughout the construction.
PortServantBase::PortServantBase(std::shared_ptr<ComponentLink> link, PortBase& port, CORBA::ULong index)
    : link_(std::move(link)),
      port_(port),
      name_(port.name()),
      kind_(port.kind()),
      type_name_(port.dataType().name),
      type_id_(port.dataType().repository_id),
      index_(index) {}

void PortServantBase::activate(PortableServer::POA_ptr poa) {
  oid_ = poa->activate_object(this);
  // The reference is built from the id in this very POA; _this() could activate the servant in its
  // default POA instead. Until this has run, ref() gives a nil reference.
  CORBA::Object_var obj = poa->id_to_reference(oid_.in());
  ref_ = Remote::DataPort::_narrow(obj.in());
}

void PortServantBase::deactivate(PortableServer::POA_ptr poa) {
  // An object already inactive or a POA already destroyed makes this throw; the servant is leaving
  // anyway, so the shutdown goes on.
  try {
    poa->deactivate_object(oid_.in());
  } catch (const CORBA::Exception&) {
  }
}

// Relaxed is enough, as whoever adds a holder already has one and the servant cannot vanish
// meanwhile.
void PortServantBase::_add_ref() { refs_.fetch_add(1, std::memory_order_relaxed); }

void PortServantBase::_remove_ref() {
  // fetch_sub returns the count before the subtraction: 2 means one holder remains, 1 means this
  // was the last. The acquire-release order lets the deleting thread see all that earlier holders
  // wrote.
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

CORBA::ULong PortServantBase::_refcount_value() { return refs_.load(); }

std::string PortServantBase::qualifiedName() {
  return withPort([this](RTObject_impl& component, PortBase&) { return component.getInstanceName() + ":" + name_; });
}

std::size_t PortServantBase::maxConnections() {
  return withPort([this](RTObject_impl&, PortBase&) { return implOf(*link_->manager).config.layer.max_connections; });
}

Remote::ConnectorList PortServantBase::connectorList() {
  // A copy taken under the lock; connectors made or ended afterwards do not show in the list.
  const std::vector<Remote::ConnectorProfile> all = connectors();
  Remote::ConnectorList list;
  list.length(static_cast<CORBA::ULong>(all.size()));
  for (CORBA::ULong i = 0; i < list.length(); ++i) list[i] = all[i];
  return list;
}

Remote::PortProfile* PortServantBase::profile() {
  Remote::PortProfile_var p = new Remote::PortProfile;
  // The owner's name and the counters come from one hold of the lock. The connectors are read
  // under a later one, so they may be slightly newer than the counts.
  Counters counted = withPort([&](RTObject_impl& component, PortBase& port) {
    p->owner = component.getInstanceName().c_str();
    return counters(port);
  });
  p->name = name_.c_str();
  p->kind = kind_ == PortKind::In ? Remote::IN_PORT : Remote::OUT_PORT;
  p->data_type = type_name_.c_str();
  p->repository_id = type_id_.c_str();
  p->transfer_kinds.length(1);
  p->transfer_kinds[0] = "push";
  p->index = index_;
  p->connectors = connectorList();
  p->properties.length(static_cast<CORBA::ULong>(counted.size()));
  for (CORBA::ULong i = 0; i < counted.size(); ++i) {
    p->properties[i].name = counted[i].first;
    // A const char* assigned to a CORBA string is copied, so the temporary from to_string may end
    // with this statement.
    p->properties[i].value = std::to_string(counted[i].second).c_str();
  }
  return p._retn();
}

Remote::PortProfile* PortServantBase::get_profile() { return profile(); }

Remote::ConnectorList* PortServantBase::get_connectors() { return new Remote::ConnectorList(connectorList()); }

void PortServantBase::disconnect_all() {
  // Works from a copy because each disconnect changes the port's own connections; the ids passed
  // on stay valid in this list.
  Remote::ConnectorList list = connectorList();
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    try {
      disconnect(list[i].id.in());
    } catch (const Remote::Failure&) {
      // Ended meanwhile from the other side.
    }
  }
}

// Leaves the port unchanged, so a connect that fails here needs no undoing.
PortServantBase::Peer PortServantBase::meet(Remote::DataPort_ptr peer) {
  checkFault("connect");
  if (CORBA::is_nil(peer)) throw failure("connect needs a peer port");
  // A hung peer fails the connect instead of holding it.
  omniORB::setClientCallTimeout(peer, kPeerCallTimeoutMs);
  Peer met;
  // Throws OBJECT_NOT_EXIST when this component is gone, before the peer is called.
  met.me = qualifiedName();
  try {
    met.profile = peer->get_profile();
  } catch (const CORBA::Exception& e) {
    throw failure("cannot connect " + met.me + ": " + peerError(e));
  }
  // The peer filled in this profile, so its limits are checked before its strings and kind are
  // used.
  if (const std::string why = unfitPeerProfile(met.profile.in()); !why.empty())
    throw failure("cannot connect " + met.me + ": " + why);
  met.them = std::string(met.profile->owner.in()) + ":" + met.profile->name.in();
  const bool peer_is_in = met.profile->kind == Remote::IN_PORT;
  // True when both sides are alike. For an out-port meeting an in-port it compares false with true
  // and passes; two out-ports compare false with false and are refused.
  if ((kind_ == PortKind::In) == peer_is_in) {
    const char* kinds = peer_is_in ? "in-ports" : "out-ports";
    throw failure("cannot connect " + met.me + " to " + met.them + ": both are " + kinds +
                  "; connect an out-port to an in-port");
  }
  return met;
}

std::string PortServantBase::startDisconnect(const char* connector_id) {
  checkFault("disconnect");
  std::string me = qualifiedName();
  // Comes before the id is looked up or put into a message. An empty `why` means that it fits.
  if (const std::string why = bounds::tooLong("the connector id", connector_id); !why.empty())
    throw failure("cannot disconnect " + me + ": " + why);
  return me;
}

void PortServantBase::push(const char* connector_id, CORBA::ULongLong batch, const Remote::RecordList& records) {
  try {
    // The count of refused records is dropped, just as the exceptions are.
    put(connector_id, batch, records);
  } catch (const CORBA::Exception&) {
    // A oneway call has no one to tell.
  }
}

CORBA::TypeCode_ptr PortServantBase::get_type() {
  // Duplicated under the lock, so the TypeCode stays valid even if the component goes right after;
  // the _var releases it if the check below throws.
  CORBA::TypeCode_var type = withPort(
      [](RTObject_impl&, PortBase& port) { return CORBA::TypeCode::_duplicate(port.dataType().typecode.in()); });
  // A nil TypeCode cannot travel; say so instead.
  if (CORBA::is_nil(type.in())) throw failure(qualifiedName() + " does not know the layout of " + type_name_);
  return type._retn();
}

}  // namespace RTC
