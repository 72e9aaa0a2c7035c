// The remote side of a data port: profile, connections, and the data sink.
#include "access.h"
#include "servants.h"

#include <rtc/Faults.h>

#include "component_impl.h"
#include "connections.h"
#include "log.h"
#include "manager_impl.h"
#include "naming.h"

#include <unistd.h>

#include <atomic>

namespace RTC {

namespace {

const unsigned kPeerCallTimeoutMs = 5000;
const unsigned kPingTimeoutMs = 500;

std::string newConnectorId() {
  static std::atomic<unsigned> counter{0};
  return hostName() + ":" + std::to_string(::getpid()) + ":" + std::to_string(++counter);
}

// What went wrong talking to another port, as a sentence to act on.
std::string peerError(const CORBA::Exception& e) {
  if (CORBA::TRANSIENT::_downcast(&e) != nullptr)
    return "the peer port cannot be reached (TRANSIENT): is its program running?";
  if (CORBA::COMM_FAILURE::_downcast(&e) != nullptr) return "the connection to the peer port failed (COMM_FAILURE)";
  if (CORBA::OBJECT_NOT_EXIST::_downcast(&e) != nullptr) return "the peer port no longer exists (OBJECT_NOT_EXIST)";
  if (const auto* f = Remote::Failure::_downcast(&e)) return f->reason.in();
  return std::string("the peer port failed (") + e._name() + ")";
}

}  // namespace

PortServant::PortServant(std::shared_ptr<ComponentLink> link, PortBase& port, CORBA::ULong index)
    : link_(std::move(link)),
      port_(port),
      name_(port.name()),
      kind_(port.kind()),
      type_name_(port.dataType().name),
      type_id_(port.dataType().repository_id),
      index_(index) {}

template <class Use>
auto PortServant::withPort(Use&& use) {
  std::shared_lock<std::shared_mutex> lock(link_->mutex);
  if (link_->component == nullptr) throw CORBA::OBJECT_NOT_EXIST();
  return use(*link_->component, port_);
}

void PortServant::activate(PortableServer::POA_ptr poa) {
  oid_ = poa->activate_object(this);
  CORBA::Object_var obj = poa->id_to_reference(oid_.in());
  ref_ = Remote::DataPort::_narrow(obj.in());
}

void PortServant::_add_ref() { refs_.fetch_add(1, std::memory_order_relaxed); }

void PortServant::_remove_ref() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

CORBA::ULong PortServant::_refcount_value() { return refs_.load(); }

void PortServant::deactivate(PortableServer::POA_ptr poa) {
  try {
    poa->deactivate_object(oid_.in());
  } catch (const CORBA::Exception&) {
  }
}

std::string PortServant::qualifiedName() {
  return withPort([this](RTObject_impl& component, PortBase&) { return component.getInstanceName() + ":" + name_; });
}

void PortServant::pruneDeadConnectors() {
  // An out-port whose program has died never says goodbye; ask it.
  std::vector<Remote::ConnectorProfile> connectors;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connectors = in_connectors_;
  }
  for (auto& connector : connectors) {
    Remote::DataPort_var out = Remote::DataPort::_duplicate(connector.out_port.in());
    // A stopped program is not a dead one: only an unreachable port counts.
    if (ping(out.in(), kPingTimeoutMs, false) == Liveness::Dead) detach(connector.id.in());
  }
}

Remote::ConnectorList PortServant::connectorList() {
  std::vector<Remote::ConnectorProfile> connectors;
  if (kind_ == PortKind::Out) {
    connectors = withPort([](RTObject_impl&, PortBase& port) { return connectionsOf(*port.outPort()).connectors(); });
  } else {
    qualifiedName();  // OBJECT_NOT_EXIST once the component is gone
    pruneDeadConnectors();
    std::lock_guard<std::mutex> lock(mutex_);
    connectors = in_connectors_;
  }
  Remote::ConnectorList list;
  list.length(static_cast<CORBA::ULong>(connectors.size()));
  for (CORBA::ULong i = 0; i < list.length(); ++i) list[i] = connectors[i];
  return list;
}

Remote::PortProfile* PortServant::profile() {
  Remote::PortProfile_var p = new Remote::PortProfile;
  std::vector<std::pair<const char*, std::uint64_t>> counters;
  withPort([&](RTObject_impl& component, PortBase& port) {
    p->owner = component.getInstanceName().c_str();
    if (kind_ == PortKind::In) {
      counters = {{"received", port.inPort()->receivedCount()}, {"refused", port.inPort()->refusedCount()}};
    } else {
      counters = {{"written", port.outPort()->writtenCount()}, {"dropped", connectionsOf(*port.outPort()).dropped()}};
    }
  });
  p->name = name_.c_str();
  p->kind = kind_ == PortKind::In ? Remote::IN_PORT : Remote::OUT_PORT;
  p->data_type = type_name_.c_str();
  p->repository_id = type_id_.c_str();
  p->transfer_kinds.length(1);
  p->transfer_kinds[0] = "push";
  p->index = index_;
  // Outside the lock: an in-port asks its peers whether they are still there.
  p->connectors = connectorList();
  p->properties.length(static_cast<CORBA::ULong>(counters.size()));
  for (CORBA::ULong i = 0; i < counters.size(); ++i) {
    p->properties[i].name = counters[i].first;
    p->properties[i].value = std::to_string(counters[i].second).c_str();
  }
  return p._retn();
}

Remote::PortProfile* PortServant::get_profile() { return profile(); }

Remote::ConnectorProfile* PortServant::connect(Remote::DataPort_ptr peer) {
  checkFault("connect");
  if (CORBA::is_nil(peer)) throw failure("connect needs a peer port");
  // A hung peer fails the connect instead of holding it.
  omniORB::setClientCallTimeout(peer, kPeerCallTimeoutMs);
  std::string me = qualifiedName();
  Remote::PortProfile_var other;
  try {
    other = peer->get_profile();
  } catch (const CORBA::Exception& e) {
    throw failure("cannot connect " + me + ": " + peerError(e));
  }
  std::string them = std::string(other->owner.in()) + ":" + other->name.in();
  bool peer_is_in = other->kind == Remote::IN_PORT;
  if ((kind_ == PortKind::In) == peer_is_in) {
    const char* kinds = peer_is_in ? "in-ports" : "out-ports";
    throw failure("cannot connect " + me + " to " + them + ": both are " + kinds +
                  "; connect an out-port to an in-port");
  }
  if (kind_ == PortKind::In) {
    // The out-port keeps the sender, so it does the work.
    try {
      return peer->connect(ref_.in());
    } catch (const Remote::Failure&) {
      throw;
    } catch (const CORBA::Exception& e) {
      throw failure("cannot connect " + them + " to " + me + ": " + peerError(e));
    }
  }
  if (type_id_ != other->repository_id.in()) {
    throw failure("cannot connect " + me + " to " + them + ": data types differ (" + me + " is " + type_name_ + ", " +
                  them + " is " + other->data_type.in() + ")");
  }
  Remote::ConnectorProfile_var connector = new Remote::ConnectorProfile;
  connector->id = newConnectorId().c_str();
  connector->out_name = me.c_str();
  connector->in_name = them.c_str();
  connector->out_port = Remote::DataPort::_duplicate(ref_.in());
  connector->in_port = Remote::DataPort::_duplicate(peer);
  try {
    peer->attach(connector.in());
  } catch (const CORBA::Exception& e) {
    throw failure("cannot connect " + me + " to " + them + ": " + peerError(e));
  }
  withPort([&](RTObject_impl&, PortBase& port) {
    const SenderOptions& options = implOf(*link_->manager).sender_options;
    connectionsOf(*port.outPort()).add(std::unique_ptr<Sender>(new Sender(connector.in(), options)));
  });
  RTC_LOG(Info, "connected %s to %s", me.c_str(), them.c_str());
  return connector._retn();
}

void PortServant::disconnect(const char* connector_id) {
  checkFault("disconnect");
  std::string me = qualifiedName();
  if (kind_ == PortKind::Out) {
    // Destroyed outside the lock: that joins the sender's thread.
    std::unique_ptr<Sender> sender =
        withPort([&](RTObject_impl&, PortBase& port) { return connectionsOf(*port.outPort()).remove(connector_id); });
    if (!sender) throw failure(me + " has no connector " + connector_id);
    try {
      Remote::DataPort_var in = Remote::DataPort::_duplicate(sender->connector().in_port.in());
      omniORB::setClientCallTimeout(in.in(), kPeerCallTimeoutMs);
      in->detach(connector_id);
    } catch (const CORBA::Exception&) {
      // The in-port is gone or hung; its side of the connector goes with it.
    }
    RTC_LOG(Info, "disconnected %s from %s", me.c_str(), sender->connector().in_name.in());
    return;
  }
  Remote::ConnectorProfile connector;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = in_connectors_.begin();
    while (it != in_connectors_.end() && std::string(it->id.in()) != connector_id) ++it;
    if (it == in_connectors_.end()) throw failure(me + " has no connector " + connector_id);
    connector = *it;
    in_connectors_.erase(it);
    last_batch_.erase(connector_id);
  }
  try {
    Remote::DataPort_var out = Remote::DataPort::_duplicate(connector.out_port.in());
    omniORB::setClientCallTimeout(out.in(), kPeerCallTimeoutMs);
    out->disconnect(connector_id);
  } catch (const CORBA::Exception&) {
    // The out-port is gone, or has already let go.
  }
}

void PortServant::disconnect_all() {
  Remote::ConnectorList list = connectorList();
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    try {
      disconnect(list[i].id.in());
    } catch (const Remote::Failure&) {
      // Ended meanwhile from the other side.
    }
  }
}

Remote::ConnectorList* PortServant::get_connectors() { return new Remote::ConnectorList(connectorList()); }

void PortServant::attach(const Remote::ConnectorProfile& connector) {
  std::string me = qualifiedName();
  if (kind_ != PortKind::In) throw failure(me + " is an out-port; only in-ports take connectors");
  // The out-port has checked the types; check again, as a connector may
  // come from anyone.
  Remote::PortProfile_var other;
  try {
    Remote::DataPort_var out = Remote::DataPort::_duplicate(connector.out_port.in());
    if (CORBA::is_nil(out.in())) throw failure("the connector names no out-port");
    omniORB::setClientCallTimeout(out.in(), kPeerCallTimeoutMs);
    other = out->get_profile();
  } catch (const CORBA::SystemException& e) {
    throw failure("cannot attach " + me + ": " + peerError(e));
  }
  std::string them = std::string(other->owner.in()) + ":" + other->name.in();
  if (other->kind != Remote::OUT_PORT) throw failure("cannot attach " + me + ": " + them + " is not an out-port");
  if (type_id_ != other->repository_id.in()) {
    throw failure("cannot connect " + them + " to " + me + ": data types differ (" + them + " is " +
                  other->data_type.in() + ", " + me + " is " + type_name_ + ")");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& existing : in_connectors_) {
    if (std::string(existing.id.in()) == connector.id.in()) {
      existing = connector;
      return;
    }
  }
  in_connectors_.push_back(connector);
}

void PortServant::detach(const char* connector_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = in_connectors_.begin(); it != in_connectors_.end(); ++it) {
    if (std::string(it->id.in()) == connector_id) {
      in_connectors_.erase(it);
      break;
    }
  }
  last_batch_.erase(connector_id);
}

CORBA::ULong PortServant::put(const char* connector_id, CORBA::ULongLong batch, const Remote::RecordList& records) {
  checkFault("put");
  std::shared_lock<std::shared_mutex> lock(link_->mutex);
  if (link_->component == nullptr) throw CORBA::OBJECT_NOT_EXIST();
  InPortBase* in = port_.inPort();
  if (in == nullptr) {
    throw failure(link_->component->getInstanceName() + ":" + name_ + " is an out-port; it takes no records");
  }
  // Batches of one connector are stored one after the other, and one
  // overtaken by a newer batch (a hung peer's late call) is stale.
  std::unique_lock<std::mutex> batches(mutex_, std::defer_lock);
  if (connector_id[0] != '\0') {
    batches.lock();
    CORBA::ULongLong& last = last_batch_[connector_id];
    if (batch <= last) return 0;
    last = batch;
  }
  CORBA::ULong refused = 0;
  for (CORBA::ULong i = 0; i < records.length(); ++i) {
    if (!in->receive(records[i])) ++refused;
  }
  return refused;
}

void PortServant::push(const char* connector_id, CORBA::ULongLong batch, const Remote::RecordList& records) {
  try {
    put(connector_id, batch, records);
  } catch (const CORBA::Exception&) {
    // A oneway call has no one to tell.
  }
}

}  // namespace RTC
