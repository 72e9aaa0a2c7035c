// The remote side of an in-port: connectors taken here, records stored here.
#include "ports/in_port_servant.h"

#include <rtc/detail/bounds.h>

#include "base/access.h"
#include "ports/batch_order.h"
#include "component/component_impl.h"
#include "base/log.h"
#include "manager/manager_impl.h"
#include "naming/naming.h"
#include <rtc/detail/peer_bounds.h>
#include "remote/servants.h"
#include "shm/shm_link.h"

#include <algorithm>
#include <cstring>

namespace RTC {

namespace {

const unsigned kPingTimeoutMs = 500;
// A connector whose out-port was heard from this recently needs no look.
const std::chrono::seconds kQuiet(2);

}  // namespace

void LeaveFeed::operator()(shm::RingReceiver* ring) const {
  if (feed) feed->remove(*ring);
  delete ring;
}

InPortServant::InPortServant(std::shared_ptr<ComponentLink> link, PortBase& port, CORBA::ULong index)
    : PortServantBase(std::move(link), port, index), feed_(Access::sharedFeed(*port.inPort())) {}

void InPortServant::deactivate(PortableServer::POA_ptr poa) {
  // The component is gone: its rings are read no more (their writers see
  // it), joined here, outside the lock.
  Receivers rings = takeRings(true);
  rings.clear();
  PortServantBase::deactivate(poa);
}

PortServantBase::Counters InPortServant::counters(PortBase& port) {
  return {{"received", port.inPort()->receivedCount()},
          {"refused", port.inPort()->refusedCount()},
          {"dropped", port.inPort()->droppedCount()},
          {"unknown", unknown_.load()},
          {"restarted", restarted_.load()}};
}

std::vector<Remote::ConnectorProfile> InPortServant::connectors() {
  qualifiedName();  // OBJECT_NOT_EXIST once the component is gone
  std::vector<Remote::ConnectorProfile> all;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& c : in_connectors_) all.push_back(c.profile);
  return all;
}

void InPortServant::check() {
  // A ring whose writer closed it or died ends its connector.
  takeRings(false).clear();
  lookAtQuietConnector();
}

InPortServant::Receivers InPortServant::takeRings(bool all) {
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

void InPortServant::lookAtQuietConnector() {
  // An out-port whose program has died never says goodbye; ask it. One
  // look per check at most, at the connector heard from longest ago, so
  // that stopped peers never hold the check long.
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

FedRing InPortServant::readRing(const Remote::ConnectorProfile& connector, bool wanted) {
  shm::RingOffer offer;
  std::string why;
  const std::size_t most =
      withPort([this](RTObject_impl&, PortBase&) { return implOf(*link_->manager).config.layer.max_ring_size; });
  if (!shm::readOffer(connector.properties, most, offer, why) && why.empty()) return nullptr;
  FedRing ring(nullptr, LeaveFeed{feed_});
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
        try {
          withComponent(*link, [&](RTObject_impl&) { return port->inPort()->receive(data, size); });
        } catch (const CORBA::OBJECT_NOT_EXIST&) {
          // The component has gone; its rings are being joined.
        }
      };
      auto bell =
          segment ? shm::Segment::open(offer.pid, offer.bell_fd, shm::kBellBytes, why, offer.bell_inode) : nullptr;
      if (bell)
        ring.reset(
            shm::RingReceiver::start(std::move(segment), std::move(bell), offer.pid, deliver, nullptr, why).release());
      if (ring) feed_->add(*ring);
    }
  }
  if (!ring) {
    RTC_LOG(Info, "records from %s to %s come by calls, not through shared memory: %s", connector.out_name.in(),
            connector.in_name.in(), why.c_str());
  }
  return ring;
}

Remote::ConnectorProfile* InPortServant::connect(Remote::DataPort_ptr peer) {
  const Peer met = meet(peer);
  // The out-port keeps the sender, so it does the work.
  try {
    return peer->connect(ref_.in());
  } catch (const Remote::Failure&) {
    throw;
  } catch (const CORBA::Exception& e) {
    throw failure("cannot connect " + met.them + " to " + met.me + ": " + peerError(e));
  }
}

void InPortServant::disconnect(const char* connector_id) {
  const std::string me = startDisconnect(connector_id);
  Remote::ConnectorProfile connector;
  FedRing ring;  // stopped outside the lock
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
void InPortServant::attach(const Remote::ConnectorProfile& connector) {
  std::string me = qualifiedName();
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
  FedRing unused;  // stopped after the lock is let go
  std::lock_guard<std::mutex> lock(mutex_);
  if (toldAgain() || in_connectors_.size() >= most) {
    unused = std::move(added.ring);
    if (toldAgain()) return;
    throw failure("cannot attach " + me + ": " + tooMany(me, most));
  }
  added.heard = std::chrono::steady_clock::now();
  in_connectors_.push_back(std::move(added));
}

bool InPortServant::sameLayout(Remote::DataPort_ptr out) {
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

void InPortServant::detach(const char* connector_id) {
  FedRing ring;  // stopped outside the lock
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = in_connectors_.begin(); it != in_connectors_.end(); ++it) {
    if (std::string(it->profile.id.in()) == connector_id) {
      ring = std::move(it->ring);
      in_connectors_.erase(it);
      break;
    }
  }
}

CORBA::ULong InPortServant::put(const char* connector_id, CORBA::ULongLong batch, const Remote::RecordList& records) {
  checkFault("put");
  return withPort([&](RTObject_impl& component, PortBase& port) -> CORBA::ULong {
    InPortBase* in = port.inPort();
    // Batches of one connector are stored one after the other, and one
    // overtaken by a newer batch (a hung peer's late call) is stale. Records
    // come only from connectors this port holds: a stranger's id, or none, is
    // refused, never remembered.
    std::lock_guard<std::mutex> batches(mutex_);
    auto known = std::find_if(in_connectors_.begin(), in_connectors_.end(),
                              [&](const InConnector& c) { return std::strcmp(c.profile.id.in(), connector_id) == 0; });
    if (known == in_connectors_.end()) {
      ++unknown_;
      const std::string me = component.getInstanceName() + ":" + name_;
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
  });
}

}  // namespace RTC
