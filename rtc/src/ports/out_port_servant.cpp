// The remote side of an out-port: connectors made here, records sent from here.
#include "ports/out_port_servant.h"

#include "base/access.h"
#include "component/component_impl.h"
#include "ports/connections.h"
#include "base/log.h"
#include "manager/manager_impl.h"
#include "naming/naming.h"
#include <rtc/detail/peer_bounds.h>
#include "remote/servants.h"

#include <unistd.h>

#include <atomic>

namespace RTC {

namespace {

// Makes and ends an out-port's connectors, and refuses the calls that only an in-port can serve. A
// connect checks the peer's profile, reserves a place among the port's connections, asks the
// in-port to attach, then fills that place with a ring or a Sender. The port's connections are
// touched only inside withPort, while calls to the in-port are made between those steps, with the
// lock let go. A disconnect goes the other way: the connector leaves the port first, and the
// in-port is told afterwards.
std::string newConnectorId() {
  static std::atomic<unsigned> counter{0};
  return hostName() + ":" + std::to_string(::getpid()) + ":" + std::to_string(++counter);
}

}  // namespace

OutPortServant::OutPortServant(std::shared_ptr<ComponentLink> link, PortBase& port, CORBA::ULong index)
    : PortServantBase(std::move(link), port, index) {}

// Runs inside the withPort of profile(), so it uses the port it is handed and takes no lock
// itself. The names must outlive the returned pairs, which hold bare pointers; string literals do.
PortServantBase::Counters OutPortServant::counters(PortBase& port) {
  return {{"written", port.outPort()->writtenCount()}, {"dropped", connectionsOf(*port.outPort()).dropped()}};
}

std::vector<Remote::ConnectorProfile> OutPortServant::connectors() {
  // The lambda returns by value, so the list is copied while the lock is held and can be read
  // freely afterwards.
  return withPort([](RTObject_impl&, PortBase& port) { return connectionsOf(*port.outPort()).connectors(); });
}

// Null is an ordinary answer: the connector then carries its records by calls. Shared memory
// switched off returns null silently; a bell or ring that cannot be made leaves its reason in
// `error` for the log.
std::unique_ptr<shm::RingLink> OutPortServant::offerRing(const std::string& me, const std::string& them) {
  const config::LayerSettings layer =
      withPort([this](RTObject_impl&, PortBase&) { return implOf(*link_->manager).config.layer; });
  if (!layer.shared_memory) return nullptr;
  std::string error;
  // The bell belongs to the port, so it is fetched under the lock; the ring is made after the lock
  // is let go.
  std::shared_ptr<shm::PortBell> bell =
      withPort([&](RTObject_impl&, PortBase& port) { return connectionsOf(*port.outPort()).portBell(error); });
  auto ring =
      bell ? shm::RingLink::offer(layer.queue_length, layer.slot_size, layer.max_ring_size, bell, error) : nullptr;
  if (!ring) RTC_LOG(Info, "%s offers %s no shared memory: %s", me.c_str(), them.c_str(), error.c_str());
  return ring;
}

Remote::ConnectorProfile* OutPortServant::connect(Remote::DataPort_ptr peer) {
  const Peer met = meet(peer);
  const std::string& me = met.me;
  const std::string& them = met.them;
  // Repository ids decide, not type names: two types with the same name but different ids are
  // refused. The names only make the message readable.
  if (type_id_ != met.profile->repository_id.in()) {
    throw failure("cannot connect " + me + " to " + them + ": data types differ (" + me + " is " + type_name_ + ", " +
                  them + " is " + met.profile->data_type.in() + ")");
  }
  // The _var frees the profile on every throw below; _retn at the end hands it to the caller.
  Remote::ConnectorProfile_var connector = new Remote::ConnectorProfile;
  connector->id = newConnectorId().c_str();
  connector->out_name = me.c_str();
  connector->in_name = them.c_str();
  // An object reference member takes over the pointer assigned to it, and `peer` is only lent by
  // the caller, so both references are duplicated.
  connector->out_port = Remote::DataPort::_duplicate(ref_.in());
  connector->in_port = Remote::DataPort::_duplicate(peer);
  // Checked before a ring is made or a place reserved, so a refusal here has nothing to undo.
  if (const std::string why = unfitConnector(connector.in()); !why.empty())
    throw failure("cannot connect " + me + " to " + them + ": " + why);
  std::unique_ptr<shm::RingLink> ring = offerRing(me, them);
  // The offer must be in the properties before attach, since the profile sent there is how the
  // in-port learns of the ring.
  if (ring) ring->addOffer(connector->properties);
  // The place is held while the in-port is asked, so that it finds the
  // connector here when it looks.
  const std::string id = connector->id.in();
  // Read ahead of the reservation because maxConnections enters withPort itself.
  const std::size_t most = maxConnections();
  const bool reserved = withPort(
      [&](RTObject_impl&, PortBase& port) { return connectionsOf(*port.outPort()).reserve(connector.in(), most); });
  if (!reserved) throw failure("cannot connect " + me + " to " + them + ": " + tooMany(me, most));
  auto settle = [&](std::unique_ptr<Sender> sender) {
    withPort([&](RTObject_impl&, PortBase& port) { connectionsOf(*port.outPort()).settle(id, std::move(sender)); });
  };
  try {
    // The time limit meet() set on this reference bounds this call too, so a hung in-port ends in
    // the catch below.
    peer->attach(connector.in());
  } catch (const CORBA::Exception& e) {
    // Without this the reserved place would stay held by a connector that never came to be.
    settle(nullptr);
    throw failure("cannot connect " + me + " to " + them + ": " + peerError(e));
  }
  // The in-port says in the ring itself that it reads it; one that does
  // not (another host or user, a tool's port) takes records by calls.
  const bool by_ring = ring && ring->taken();
  // Written before the profile is handed to the ring or the Sender, so what they keep, and what
  // the caller gets, names the transport really used.
  shm::agree(connector->properties, by_ring ? shm::kSharedMemory : shm::kCorbaCdr);
  if (by_ring) {
    ring->keep(connector.in());
    withPort([&](RTObject_impl&, PortBase& port) { connectionsOf(*port.outPort()).settleRing(id, std::move(ring)); });
  } else {
    // An offered ring the in-port did not take is let go here, outside the lock.
    ring.reset();
    withPort([&](RTObject_impl&, PortBase& port) {
      const SenderOptions& options = implOf(*link_->manager).sender_options;
      OutPortBase::Connections& c = connectionsOf(*port.outPort());
      c.settle(id, std::unique_ptr<Sender>(new Sender(connector.in(), options, c.fanout)));
    });
  }
  // Asks by_ring and not `ring`, which is null by now on both paths: moved into the port or reset.
  RTC_LOG(Info, "connected %s to %s (%s)", me.c_str(), them.c_str(), by_ring ? shm::kSharedMemory : shm::kCorbaCdr);
  return connector._retn();
}

void OutPortServant::disconnect(const char* connector_id) {
  const std::string me = startDisconnect(connector_id);
  // Destroyed outside the lock: that joins the sender's thread, or closes
  // the ring.
  std::unique_ptr<Sender> sender =
      withPort([&](RTObject_impl&, PortBase& port) { return connectionsOf(*port.outPort()).remove(connector_id); });
  // The rings are searched only when no Sender had this id, so exactly one of the two pointers is
  // set past the check below.
  std::unique_ptr<shm::RingLink> ring;
  if (!sender) {
    ring = withPort(
        [&](RTObject_impl&, PortBase& port) { return connectionsOf(*port.outPort()).removeRing(connector_id); });
  }
  // Also the answer to a second disconnect of the same id; disconnect_all counts on this failure
  // and passes over it.
  if (!sender && !ring) throw failure(me + " has no connector " + connector_id);
  // Refers into the Sender or the ring, which both live to the end of this function, so the log
  // line can still use it.
  const Remote::ConnectorProfile& connector = sender ? sender->connector() : ring->connector();
  try {
    Remote::DataPort_var in = Remote::DataPort::_duplicate(connector.in_port.in());
    omniORB::setClientCallTimeout(in.in(), kPeerCallTimeoutMs);
    in->detach(connector_id);
  } catch (const CORBA::Exception&) {
    // The in-port is gone or hung; its side of the connector goes with it.
  }
  RTC_LOG(Info, "disconnected %s from %s", me.c_str(), connector.in_name.in());
}

void OutPortServant::attach(const Remote::ConnectorProfile&) {
  throw failure(qualifiedName() + " is an out-port; only in-ports take connectors");
}

void OutPortServant::detach(const char*) {}

CORBA::ULong OutPortServant::put(const char*, CORBA::ULongLong, const Remote::RecordList&) {
  // Runs before the refusal, so a fault set for "put" shows on an out-port as well.
  checkFault("put");
  const std::string me = qualifiedName();
  throw failure(me + " is an out-port; it takes no records");
}

}  // namespace RTC
