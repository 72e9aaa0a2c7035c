// The remote side of a data port: profile, connections, and the data sink.
#include "access.h"
#include "servants.h"

#include <rtc/Bounds.h>
#include <rtc/Faults.h>
#include <rtc/detail/peer_bounds.h>

#include "component_impl.h"
#include "connections.h"
#include "log.h"
#include "manager_impl.h"
#include "naming.h"

#include "batch_order.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace RTC {

namespace {

const unsigned kPeerCallTimeoutMs = 5000;
const unsigned kPingTimeoutMs = 500;
// A connector whose out-port was heard from this recently needs no look.
const std::chrono::seconds kQuiet(2);

std::string newConnectorId() {
  static std::atomic<unsigned> counter{0};
  return hostName() + ":" + std::to_string(::getpid()) + ":" + std::to_string(++counter);
}

std::string tooMany(const std::string& port, std::size_t most) {
  return port + " has " + std::to_string(most) + " connections, as many as dataport.max_connections allows";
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
  // The component is gone: its rings are read no more (their writers see
  // it), joined here, outside the lock.
  Receivers rings = takeRings(true);
  rings.clear();
  try {
    poa->deactivate_object(oid_.in());
  } catch (const CORBA::Exception&) {
  }
}

PortServant::Receivers PortServant::takeRings(bool all) {
  Receivers taken;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = in_connectors_.begin(); it != in_connectors_.end();) {
    if (it->ring && (all || it->ring->end() != shm::RingReceiver::End::Running)) {
      taken.push_back(std::move(it->ring));
      it = in_connectors_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

std::unique_ptr<shm::RingLink> PortServant::offerRing(const std::string& me, const std::string& them) {
  const config::LayerSettings& layer = withPort([this](RTObject_impl&, PortBase&) -> const config::LayerSettings& {
    return implOf(*link_->manager).config.layer;
  });
  if (!layer.shared_memory) return nullptr;
  std::string error;
  auto ring = shm::RingLink::offer(layer.queue_length, layer.slot_size, layer.max_ring_size, error);
  if (!ring) RTC_LOG(Info, "%s offers %s no shared memory: %s", me.c_str(), them.c_str(), error.c_str());
  return ring;
}

std::unique_ptr<shm::RingReceiver> PortServant::readRing(const Remote::ConnectorProfile& connector, bool wanted) {
  shm::RingOffer offer;
  std::string why;
  const std::size_t most =
      withPort([this](RTObject_impl&, PortBase&) { return implOf(*link_->manager).config.layer.max_ring_size; });
  if (!shm::readOffer(connector.properties, most, offer, why) && why.empty()) return nullptr;
  std::unique_ptr<shm::RingReceiver> ring;
  if (why.empty()) {
    const std::string here = shm::hostKey();
    if (!wanted) {
      why = "this program's dataport.interface_type is corba_cdr";
    } else if (here.empty() || here != offer.host) {
      why = "the out-port is on another host (or in another namespace)";
    } else {
      auto segment = shm::Segment::open(offer.pid, offer.fd, offer.bytes, why, offer.inode);
      // Each record under the component's lock, as a put stores it: the
      // port is there while the component is.
      auto deliver = [link = link_, port = &port_](const unsigned char* data, std::size_t size) {
        std::shared_lock<std::shared_mutex> lock(link->mutex);
        if (link->component != nullptr) port->inPort()->receive(data, size);
      };
      if (segment) ring = shm::RingReceiver::start(std::move(segment), offer.pid, deliver, nullptr, why);
    }
  }
  if (!ring) {
    RTC_LOG(Info, "records from %s to %s come by calls, not through shared memory: %s", connector.out_name.in(),
            connector.in_name.in(), why.c_str());
  }
  return ring;
}

std::string PortServant::qualifiedName() {
  return withPort([this](RTObject_impl& component, PortBase&) { return component.getInstanceName() + ":" + name_; });
}

std::size_t PortServant::maxConnections() {
  return withPort([this](RTObject_impl&, PortBase&) { return implOf(*link_->manager).config.layer.max_connections; });
}

void PortServant::lookAtQuietConnector() {
  // An out-port whose program has died never says goodbye; ask it. One
  // look per call at most, at the connector heard from longest ago, so
  // that stopped peers never hold whoever reads this port.
  Remote::DataPort_var out;
  std::string id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    InConnector* quiet = nullptr;
    for (auto& c : in_connectors_) {
      // A ring's reader watches its writer itself.
      if (c.ring) continue;
      if (now - c.heard >= kQuiet && (quiet == nullptr || c.heard < quiet->heard)) quiet = &c;
    }
    if (quiet == nullptr) return;
    quiet->heard = now;
    out = Remote::DataPort::_duplicate(quiet->profile.out_port.in());
    id = quiet->profile.id.in();
  }
  // A stopped program is not a dead one: only an unreachable port counts.
  if (ping(out.in(), kPingTimeoutMs, false) == Liveness::Dead) detach(id.c_str());
}

Remote::ConnectorList PortServant::connectorList() {
  std::vector<Remote::ConnectorProfile> connectors;
  if (kind_ == PortKind::Out) {
    connectors = withPort([](RTObject_impl&, PortBase& port) { return connectionsOf(*port.outPort()).connectors(); });
  } else {
    qualifiedName();  // OBJECT_NOT_EXIST once the component is gone
    // A ring whose writer closed it or died ends its connector.
    takeRings(false).clear();
    lookAtQuietConnector();
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& c : in_connectors_) connectors.push_back(c.profile);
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
      counters = {{"received", port.inPort()->receivedCount()},
                  {"refused", port.inPort()->refusedCount()},
                  {"unknown", unknown_.load()},
                  {"restarted", restarted_.load()}};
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
  if (const std::string why = unfitPeerProfile(other.in()); !why.empty())
    throw failure("cannot connect " + me + ": " + why);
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
  if (const std::string why = unfitConnector(connector.in()); !why.empty())
    throw failure("cannot connect " + me + " to " + them + ": " + why);
  std::unique_ptr<shm::RingLink> ring = offerRing(me, them);
  if (ring) ring->addOffer(connector->properties);
  // The place is held while the in-port is asked, so that it finds the
  // connector here when it looks.
  const std::string id = connector->id.in();
  const std::size_t most = maxConnections();
  const bool reserved = withPort(
      [&](RTObject_impl&, PortBase& port) { return connectionsOf(*port.outPort()).reserve(connector.in(), most); });
  if (!reserved) throw failure("cannot connect " + me + " to " + them + ": " + tooMany(me, most));
  auto settle = [&](std::unique_ptr<Sender> sender) {
    withPort([&](RTObject_impl&, PortBase& port) { connectionsOf(*port.outPort()).settle(id, std::move(sender)); });
  };
  try {
    peer->attach(connector.in());
  } catch (const CORBA::Exception& e) {
    settle(nullptr);
    throw failure("cannot connect " + me + " to " + them + ": " + peerError(e));
  }
  // The in-port says in the ring itself that it reads it; one that does
  // not (another host or user, a tool's port) takes records by calls.
  const bool by_ring = ring && ring->taken();
  shm::agree(connector->properties, by_ring ? shm::kSharedMemory : shm::kCorbaCdr);
  if (by_ring) {
    ring->keep(connector.in());
    withPort([&](RTObject_impl&, PortBase& port) { connectionsOf(*port.outPort()).settleRing(id, std::move(ring)); });
  } else {
    ring.reset();
    const SenderOptions& options = withPort(
        [this](RTObject_impl&, PortBase&) -> const SenderOptions& { return implOf(*link_->manager).sender_options; });
    withPort([&](RTObject_impl&, PortBase& port) {
      OutPortBase::Connections& c = connectionsOf(*port.outPort());
      c.settle(id, std::unique_ptr<Sender>(new Sender(connector.in(), options, c.fanout)));
    });
  }
  RTC_LOG(Info, "connected %s to %s (%s)", me.c_str(), them.c_str(), by_ring ? shm::kSharedMemory : shm::kCorbaCdr);
  return connector._retn();
}

void PortServant::disconnect(const char* connector_id) {
  checkFault("disconnect");
  std::string me = qualifiedName();
  if (const std::string why = bounds::tooLong("the connector id", connector_id); !why.empty())
    throw failure("cannot disconnect " + me + ": " + why);
  if (kind_ == PortKind::Out) {
    // Destroyed outside the lock: that joins the sender's thread, or closes
    // the ring.
    std::unique_ptr<Sender> sender =
        withPort([&](RTObject_impl&, PortBase& port) { return connectionsOf(*port.outPort()).remove(connector_id); });
    std::unique_ptr<shm::RingLink> ring;
    if (!sender) {
      ring = withPort(
          [&](RTObject_impl&, PortBase& port) { return connectionsOf(*port.outPort()).removeRing(connector_id); });
    }
    if (!sender && !ring) throw failure(me + " has no connector " + connector_id);
    const Remote::ConnectorProfile& connector = sender ? sender->connector() : ring->connector();
    try {
      Remote::DataPort_var in = Remote::DataPort::_duplicate(connector.in_port.in());
      omniORB::setClientCallTimeout(in.in(), kPeerCallTimeoutMs);
      in->detach(connector_id);
    } catch (const CORBA::Exception&) {
      // The in-port is gone or hung; its side of the connector goes with it.
    }
    RTC_LOG(Info, "disconnected %s from %s", me.c_str(), connector.in_name.in());
    return;
  }
  Remote::ConnectorProfile connector;
  std::unique_ptr<shm::RingReceiver> ring;  // stopped outside the lock
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = in_connectors_.begin();
    while (it != in_connectors_.end() && std::string(it->profile.id.in()) != connector_id) ++it;
    if (it == in_connectors_.end()) throw failure(me + " has no connector " + connector_id);
    connector = it->profile;
    ring = std::move(it->ring);
    in_connectors_.erase(it);
  }
  ring.reset();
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
  const std::string id = connector.id.in();
  if (id.empty()) throw failure("cannot attach " + me + ": the connector has no id");
  // What is kept here shows in every profile of this component, which must
  // fit one message.
  if (const std::string why = unfitConnector(connector); !why.empty())
    throw failure("cannot attach " + me + ": " + why);
  // A connector may come from anyone: take it only when the out-port it
  // names answers, is that port, of this port's type, and holds this very
  // connector to this port.
  Remote::DataPort_var out = Remote::DataPort::_duplicate(connector.out_port.in());
  if (CORBA::is_nil(out.in())) throw failure("cannot attach " + me + ": the connector names no out-port");
  omniORB::setClientCallTimeout(out.in(), kPeerCallTimeoutMs);
  Remote::PortProfile_var other;
  try {
    other = out->get_profile();
  } catch (const CORBA::SystemException& e) {
    throw failure("cannot attach " + me + ": " + peerError(e));
  }
  if (const std::string why = unfitPeerProfile(other.in()); !why.empty())
    throw failure("cannot attach " + me + ": " + why);
  std::string them = std::string(other->owner.in()) + ":" + other->name.in();
  if (other->kind != Remote::OUT_PORT) throw failure("cannot attach " + me + ": " + them + " is not an out-port");
  if (them != connector.out_name.in()) {
    throw failure("cannot attach " + me + ": the connector names " + connector.out_name.in() + " but its port is " +
                  them);
  }
  if (type_id_ != other->repository_id.in()) {
    throw failure("cannot connect " + them + " to " + me + ": data types differ (" + them + " is " +
                  other->data_type.in() + ", " + me + " is " + type_name_ + ")");
  }
  if (!sameLayout(out.in())) {
    throw failure("cannot connect " + them + " to " + me + ": data types differ in layout (" + them + "'s " + type_id_ +
                  " has other members than " + me + "'s)");
  }
  bool held = false;
  for (CORBA::ULong i = 0; i < other->connectors.length() && !held; ++i) {
    const Remote::ConnectorProfile& c = other->connectors[i];
    held = id == c.id.in() && !CORBA::is_nil(c.in_port.in()) && c.in_port->_is_equivalent(ref_.in());
  }
  if (!held) throw failure("cannot attach " + me + ": " + them + " holds no connector " + id + " to it");
  const std::size_t most = maxConnections();
  const bool shared_memory =
      withPort([this](RTObject_impl&, PortBase&) { return implOf(*link_->manager).config.layer.shared_memory; });
  // Told again: the connector keeps the way its records travel.
  auto toldAgain = [&] {
    for (auto& existing : in_connectors_) {
      if (id == existing.profile.id.in()) {
        existing.profile = connector;
        shm::agree(existing.profile.properties, existing.ring ? shm::kSharedMemory : shm::kCorbaCdr);
        return true;
      }
    }
    return false;
  };
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (toldAgain()) return;
    if (in_connectors_.size() >= most) throw failure("cannot attach " + me + ": " + tooMany(me, most));
  }
  // The ring is opened outside the lock that every put takes.
  InConnector added;
  added.profile = connector;
  added.ring = readRing(connector, shared_memory);
  shm::agree(added.profile.properties, added.ring ? shm::kSharedMemory : shm::kCorbaCdr);
  std::unique_ptr<shm::RingReceiver> unused;  // stopped after the lock is let go
  std::lock_guard<std::mutex> lock(mutex_);
  if (toldAgain() || in_connectors_.size() >= most) {
    unused = std::move(added.ring);
    if (toldAgain()) return;
    throw failure("cannot attach " + me + ": " + tooMany(me, most));
  }
  added.heard = std::chrono::steady_clock::now();
  in_connectors_.push_back(std::move(added));
}

bool PortServant::sameLayout(Remote::DataPort_ptr out) {
  CORBA::TypeCode_var mine = withPort(
      [](RTObject_impl&, PortBase& port) { return CORBA::TypeCode::_duplicate(port.dataType().typecode.in()); });
  if (CORBA::is_nil(mine.in())) return true;
  CORBA::TypeCode_var theirs;
  try {
    theirs = out->get_type();
  } catch (const Remote::Failure&) {
    return true;  // a port that does not know its layout (a tool's): the id decides
  } catch (const CORBA::SystemException& e) {
    throw failure("cannot attach " + qualifiedName() + ": " + peerError(e));
  }
  // Records carry no TypeCode, so this is the one look at the layout.
  return !CORBA::is_nil(theirs.in()) && theirs->equal(mine.in());
}

void PortServant::detach(const char* connector_id) {
  std::unique_ptr<shm::RingReceiver> ring;  // stopped outside the lock
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = in_connectors_.begin(); it != in_connectors_.end(); ++it) {
    if (std::string(it->profile.id.in()) == connector_id) {
      ring = std::move(it->ring);
      in_connectors_.erase(it);
      break;
    }
  }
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
  // overtaken by a newer batch (a hung peer's late call) is stale. Records
  // come only from connectors this port holds: a stranger's id, or none, is
  // refused, never remembered.
  std::lock_guard<std::mutex> batches(mutex_);
  auto known = std::find_if(in_connectors_.begin(), in_connectors_.end(),
                            [&](const InConnector& c) { return std::strcmp(c.profile.id.in(), connector_id) == 0; });
  if (known == in_connectors_.end()) {
    ++unknown_;
    const std::string me = link_->component->getInstanceName() + ":" + name_;
    if (connector_id[0] == '\0') throw failure(me + " takes records only from its connectors; the put names none");
    if (const std::string why = bounds::tooLong("the connector id", connector_id); !why.empty())
      throw failure(me + " has no such connector: " + why);
    throw failure(me + " has no connector " + connector_id);
  }
  switch (batchOrder(known->last_batch, batch)) {
    case BatchOrder::Stale:
      return 0;
    case BatchOrder::Restart:
      ++restarted_;
      break;
    case BatchOrder::Next:
      break;
  }
  known->last_batch = batch;
  known->heard = std::chrono::steady_clock::now();
  CORBA::ULong refused = 0;
  for (CORBA::ULong i = 0; i < records.length(); ++i) {
    const Remote::Record& record = records[i];
    if (!in->receive(record.get_buffer(), record.length())) ++refused;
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

CORBA::TypeCode_ptr PortServant::get_type() {
  CORBA::TypeCode_var type = withPort(
      [](RTObject_impl&, PortBase& port) { return CORBA::TypeCode::_duplicate(port.dataType().typecode.in()); });
  // A nil TypeCode cannot travel; say so instead.
  if (CORBA::is_nil(type.in())) throw failure(qualifiedName() + " does not know the layout of " + type_name_);
  return type._retn();
}

}  // namespace RTC
