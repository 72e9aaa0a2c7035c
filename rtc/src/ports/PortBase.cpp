// The type-erased sides of the data ports.
#include <rtc/PortBase.h>

#include "ports/connections.h"
#include "component/cycle_signal.h"
#include "ports/port_wait.h"
#include "ports/ring_feed.h"
#include "base/log.h"

#include <algorithm>

namespace RTC {

InPortBase::InPortBase(const char* name, DataTypeInfo type)
    : feed_(std::make_shared<RingFeed>()), name_(name), type_(std::move(type)) {}

InPortBase::~InPortBase() = default;

// Both ways in end here: put calls it for each record of a batch, pullRing for each record of a
// ring. An exception from store() leaves stored false, so it counts as refused and never leaves
// this noexcept function.
bool InPortBase::receive(const unsigned char* data, std::size_t size) noexcept {
  bool stored = false;
  try {
    stored = store(data, size);
  } catch (...) {
    // A port's own store that fails is a refusal like any other.
  }
  if (stored) {
    ++received_;
    // Signalled only after the record is stored, so a woken reader finds it; a port without a
    // signal just keeps the record.
    if (signal_ != nullptr) signal_->arrived();
    return true;
  }
  ++refused_;
  return false;
}

// A record refused here shows only in the refused count, as the result of receive() is dropped;
// room() is read once, before the pull starts.
void InPortBase::pullRing() {
  feed_->pull([this](const unsigned char* data, std::size_t size) { receive(data, size); }, room());
}

// Without a signal there is nothing to wait on: the answer is whether something is unread now, and
// limit is ignored.
bool InPortBase::waitArrival(std::chrono::steady_clock::duration limit) {
  if (signal_ == nullptr) return unread();
  return waitForRecords(
      *signal_, {this}, deadlineIn(limit), [this] { return unread(); }, [] { return false; });
}

OutPortBase::OutPortBase(const char* name, DataTypeInfo type)
    : name_(name), type_(std::move(type)), connections_(new Connections) {}

OutPortBase::~OutPortBase() {
  // Stop the sending and every check first, so that their calls in flight
  // end together.
  connections_->fanout->stop();
  for (auto& sender : connections_->senders) sender->stop();
  connections_->senders.clear();
  connections_->rings.clear();  // their readers see the rings closed
}

// Taps, fanout and rings are served under one lock, so concurrent publishes reach them all in the
// same order. A tap must not call back into anything that takes this mutex, such as addTap or
// removeTap: it would deadlock.
void OutPortBase::publish(const std::shared_ptr<const RecordBytes>& record) {
  ++written_;
  Connections& c = *connections_;
  std::lock_guard<std::mutex> lock(c.mutex);
  for (auto& tap : c.taps) tap.second(record->data(), record->size());
  c.fanout->publish(record);
  // The bell is dereferenced as soon as there is one ring, so it must exist before settleRing adds
  // the first.
  if (!c.rings.empty()) shm::writeRings(c.rings, *c.bell, record->data(), record->size());
}

int OutPortBase::addTap(Tap tap) {
  std::lock_guard<std::mutex> lock(connections_->mutex);
  int handle = connections_->next_tap++;
  connections_->taps.emplace_back(handle, std::move(tap));
  return handle;
}

// Once this returns the tap is not running and will not be called again, since publish calls taps
// under the same mutex. An unknown handle changes nothing.
void OutPortBase::removeTap(int handle) {
  std::lock_guard<std::mutex> lock(connections_->mutex);
  auto& taps = connections_->taps;
  taps.erase(std::remove_if(taps.begin(), taps.end(), [handle](const auto& t) { return t.first == handle; }),
             taps.end());
}

// A place taken here must be given back by settle or settleRing, or it counts against the bound
// for good. Both cleanups lock the mutex themselves, so they run before it is taken.
bool OutPortBase::Connections::reserve(const Remote::ConnectorProfile& connector, std::size_t most) {
  removeAll(true);  // a peer given up holds no place
  removeGoneRings();
  std::lock_guard<std::mutex> lock(mutex);
  // Pending connections count too: with most = 2, one sender and one pending connector, a third is
  // refused.
  if (senders.size() + rings.size() + pending.size() >= most) return false;
  pending.push_back(connector);
  return true;
}

// A null sender only frees the place, as connect does when the peer's attach fails.
void OutPortBase::Connections::settle(const std::string& id, std::unique_ptr<Sender> sender) {
  std::lock_guard<std::mutex> lock(mutex);
  pending.erase(std::remove_if(pending.begin(), pending.end(), [&](const auto& c) { return id == c.id.in(); }),
                pending.end());
  if (sender) senders.push_back(std::move(sender));
}

std::unique_ptr<Sender> OutPortBase::Connections::remove(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex);
  for (auto it = senders.begin(); it != senders.end(); ++it) {
    if ((*it)->id() == id) {
      std::unique_ptr<Sender> found = std::move(*it);
      senders.erase(it);
      found->stop();
      // Moved into the retired total so that dropped() does not fall when a connection goes: 3
      // retired and 4 from this sender make 7.
      retired_dropped += found->dropped();
      return found;
    }
  }
  return nullptr;
}

// The senders are stopped under the lock but handed to the caller, so they are destroyed after it
// is released.
std::vector<std::unique_ptr<Sender>> OutPortBase::Connections::removeAll(bool gone_only) {
  std::vector<std::unique_ptr<Sender>> taken;
  std::lock_guard<std::mutex> lock(mutex);
  for (auto it = senders.begin(); it != senders.end();) {
    if (!gone_only || (*it)->gone()) {
      (*it)->stop();
      retired_dropped += (*it)->dropped();
      taken.push_back(std::move(*it));
      it = senders.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

void OutPortBase::Connections::stopAll() {
  fanout->stop();
  std::lock_guard<std::mutex> lock(mutex);
  for (auto& sender : senders) sender->stop();
  // Rings are cleared here, so their drops move to the retired total; senders stay in the list and
  // dropped() still asks them.
  for (auto& ring : rings) retired_dropped += ring->dropped();
  rings.clear();
}

std::vector<Remote::ConnectorProfile> OutPortBase::Connections::connectors() {
  removeAll(true);  // a peer given up is no longer a connection
  removeGoneRings();
  std::vector<Remote::ConnectorProfile> list;
  std::lock_guard<std::mutex> lock(mutex);
  for (auto& sender : senders) list.push_back(sender->connector());
  for (auto& ring : rings) list.push_back(ring->connector());
  // An in-port looks for its connector in this list during attach, while it is still pending;
  // without these entries it would refuse.
  list.insert(list.end(), pending.begin(), pending.end());
  return list;
}

std::uint64_t OutPortBase::Connections::dropped() {
  std::lock_guard<std::mutex> lock(mutex);
  std::uint64_t total = retired_dropped;
  for (auto& sender : senders) total += sender->dropped();
  for (auto& ring : rings) total += ring->dropped();
  return total;
}

// One bell serves all rings of the port. If creation fails the result is null, and the next call
// tries again.
std::shared_ptr<shm::PortBell> OutPortBase::Connections::portBell(std::string& error) {
  std::lock_guard<std::mutex> lock(mutex);
  if (!bell) bell = shm::PortBell::create(error);
  return bell;
}

// Leaving pending and joining rings happen under one lock, so connectors() and reserve never miss
// the connection in between. The ring must not be null: later loops dereference it unchecked.
void OutPortBase::Connections::settleRing(const std::string& id, std::unique_ptr<shm::RingLink> ring) {
  std::lock_guard<std::mutex> lock(mutex);
  pending.erase(std::remove_if(pending.begin(), pending.end(), [&](const auto& c) { return id == c.id.in(); }),
                pending.end());
  rings.push_back(std::move(ring));
}

std::unique_ptr<shm::RingLink> OutPortBase::Connections::removeRing(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex);
  for (auto it = rings.begin(); it != rings.end(); ++it) {
    if ((*it)->id() == id) {
      std::unique_ptr<shm::RingLink> found = std::move(*it);
      rings.erase(it);
      retired_dropped += found->dropped();
      return found;
    }
  }
  return nullptr;
}

void OutPortBase::Connections::removeGoneRings() {
  std::lock_guard<std::mutex> lock(mutex);
  for (auto it = rings.begin(); it != rings.end();) {
    if ((*it)->gone()) {
      // This refers into the ring's own profile, so the log line and the drop count must come
      // before the erase that destroys the ring.
      const Remote::ConnectorProfile& c = (*it)->connector();
      RTC_LOG(Warn, "connection %s -> %s dropped: the peer is gone (it reads the shared memory no more)",
              c.out_name.in(), c.in_name.in());
      retired_dropped += (*it)->dropped();
      it = rings.erase(it);
    } else {
      ++it;
    }
  }
}

PortBase::PortBase(const char* name, InPortBase& in) : name_(name), kind_(PortKind::In), in_(&in) {}

PortBase::PortBase(const char* name, OutPortBase& out) : name_(name), kind_(PortKind::Out), out_(&out) {}

PortBase::~PortBase() = default;

// Each constructor sets just one of in_ and out_, so when in_ is null out_ is there.
const DataTypeInfo& PortBase::dataType() const { return in_ != nullptr ? in_->dataType() : out_->dataType(); }

}  // namespace RTC
