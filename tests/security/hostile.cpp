/*
 * Sends unusual or excessive requests to ports, managers and components, and reports how they were
 * received. The remote calls under test go through ask, which turns a CORBA exception into an
 * Answer; helpers that repeat a call add up the answers in a Tally with count. Preparatory calls,
 * such as fetching a profile, stay outside ask, so their exceptions reach the caller. Some helpers
 * serve an AttackerPort from this process to give the other side a peer with a chosen profile or
 * reference. Flood works apart from CORBA: its own thread keeps opening connections to a Unix
 * socket until it is destroyed.
 */
#include "hostile.h"

#include "support/feed.h"

#include <rtc/client/records.h>

#include <omniORB4/omniORB.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

namespace security_testing {

namespace {

// A Failure carries its own text; any other exception is reported by its type, for example
// "CORBA::TRANSIENT".
std::string reasonOf(const CORBA::Exception& e) {
  if (const auto* f = RTC::Remote::Failure::_downcast(&e)) return f->reason.in();
  return std::string("CORBA::") + e._name();
}

// Only CORBA exceptions become answers; others pass through to the caller. System exceptions count
// too, so a lost connection or a call that timed out is also recorded as refused, and only the
// reason tells it from a deliberate refusal.
template <class Call>
Answer ask(Call call) {
  Answer answer;
  try {
    call();
  } catch (const CORBA::Exception& e) {
    answer.refused = true;
    answer.reason = reasonOf(e);
  }
  return answer;
}

// last_reason changes only on a refusal, so it still holds the latest one after later calls have
// been taken.
void count(Tally& tally, const Answer& answer) {
  if (!answer.refused) {
    ++tally.taken;
    return;
  }
  ++tally.refused;
  tally.last_reason = answer.reason;
}

RTC::Remote::RecordList one(const CORBA::Any& record) {
  RTC::Remote::RecordList list;
  list.length(1);
  list[0] = rtc_client::recordBytes(record);
  return list;
}

// Where the attacker's ports choose their own object keys.
PortableServer::POA_ptr keyedPoa() {
  // Created once per process, since a second create_POA with the same name under the same parent
  // raises an exception. The static variable keeps ownership, so callers must not release the
  // returned pointer.
  static std::once_flag once;
  static PortableServer::POA_var poa;
  std::call_once(once, [] {
    PortableServer::POA_ptr root = support::rootPoa();
    // Sharing the root's manager lets this POA take requests whenever the root does; one with a
    // manager of its own would start out holding them.
    PortableServer::POAManager_var manager = root->the_POAManager();
    CORBA::PolicyList policies;
    policies.length(1);
    // USER_ID is what allows activate_object_with_id to take an id made up here; the default
    // policy accepts only ids the system generated.
    policies[0] = root->create_id_assignment_policy(PortableServer::USER_ID);
    poa = root->create_POA("attacker", manager.in(), policies);
  });
  return poa.in();
}

// A port of the attacker's own, as any program can serve one: its profile
// is what the attack says, it lists the one connector it is told to, and
// takes every attach. Never deactivated, as the kit's own ports.
class AttackerPort : public POA_RTC::Remote::DataPort {
 public:
  // With `key_bytes`, its reference carries an object key of that size.
  explicit AttackerPort(const RTC::Remote::PortProfile& profile, std::size_t key_bytes = 0) : profile_(profile) {
    PortableServer::POA_ptr poa = key_bytes == 0 ? support::rootPoa() : keyedPoa();
    PortableServer::ObjectId_var oid;
    if (key_bytes == 0) {
      oid = poa->activate_object(this);
    } else {
      static std::atomic<unsigned> made{0};
      // The counter at the front keeps ids distinct and the filler brings them to the wanted size:
      // the first, with key_bytes 8, is "1:kkkkkk". A size too small for the counter and colon
      // would cut it, and a repeated id cannot be activated twice.
      std::string key = std::to_string(++made) + ":";
      key.resize(key_bytes, 'k');
      oid = PortableServer::string_to_ObjectId(key.c_str());
      poa->activate_object_with_id(oid.in(), this);
    }
    CORBA::Object_var obj = poa->id_to_reference(oid.in());
    ref_ = RTC::Remote::DataPort::_narrow(obj.in());
  }
  // The reference is borrowed from ref_; a caller that stores it in a structure must duplicate it
  // first.
  RTC::Remote::DataPort_ptr ref() const { return ref_.in(); }
  // Replaces whatever was listed before, so at most one connector is reported. The lock is needed
  // because the ORB may serve get_profile or get_connectors on another thread meanwhile.
  void list(const RTC::Remote::ConnectorProfile& connector) {
    std::lock_guard<std::mutex> lock(mutex_);
    profile_.connectors.length(1);
    profile_.connectors[0] = connector;
  }

  RTC::Remote::PortProfile* get_profile() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The caller of a CORBA operation owns the returned structure, so a fresh copy is handed out
    // and profile_ stays here.
    return new RTC::Remote::PortProfile(profile_);
  }
  RTC::Remote::ConnectorProfile* connect(RTC::Remote::DataPort_ptr) override {
    throw RTC::Remote::Failure("the attacker's port connects nothing");
  }
  void disconnect(const char*) override {}
  void disconnect_all() override {}
  RTC::Remote::ConnectorList* get_connectors() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return new RTC::Remote::ConnectorList(profile_.connectors);
  }
  void attach(const RTC::Remote::ConnectorProfile&) override {}
  void detach(const char*) override {}
  CORBA::ULong put(const char*, CORBA::ULongLong, const RTC::Remote::RecordList&) override { return 0; }
  void push(const char*, CORBA::ULongLong, const RTC::Remote::RecordList&) override {}
  CORBA::TypeCode_ptr get_type() override { throw RTC::Remote::Failure("the attacker's port has no layout"); }

 private:
  std::mutex mutex_;
  RTC::Remote::PortProfile profile_;
  RTC::Remote::DataPort_var ref_;
};

// A profile of the attacker's port: of the other port's type, the other kind.
RTC::Remote::PortProfile facing(const RTC::Remote::PortProfile& other, const std::string& owner) {
  // Matching type fields and the opposite kind make the two ports look connectable, so that an
  // answer turns on the property being tried, not on a mismatch.
  RTC::Remote::PortProfile mine;
  mine.name = "port";
  mine.owner = owner.c_str();
  mine.kind = other.kind == RTC::Remote::IN_PORT ? RTC::Remote::OUT_PORT : RTC::Remote::IN_PORT;
  mine.data_type = other.data_type;
  mine.repository_id = other.repository_id;
  mine.index = 0;
  return mine;
}

}  // namespace

// The caller owns the returned reference and should keep it in a _var.
RTC::Remote::DataPort_ptr port(support::NameServer& names, const std::string& instance, unsigned index) {
  RTC::Remote::RTComponent_var c = support::component(names, instance);
  return c->get_port(index);
}

// The limit belongs to this object reference. A call that exceeds it ends in a system exception,
// which ask records as a refusal.
void limitCalls(CORBA::Object_ptr object, unsigned ms) { omniORB::setClientCallTimeout(object, ms); }

Answer loadModule(RTC::Remote::Manager_ptr manager, const std::string& path, const std::string& initfunc) {
  return ask([&] { manager->load_module(path.c_str(), initfunc.c_str()); });
}

Answer setRate(RTC::Remote::RTComponent_ptr component, double hz) {
  return ask([&] { component->set_rate(hz); });
}

Tally connectRepeatedly(RTC::Remote::DataPort_ptr port, RTC::Remote::DataPort_ptr peer, unsigned count) {
  Tally tally;
  for (unsigned i = 0; i < count; ++i) {
    // The qualified name is needed because the parameter count hides the function. The _var frees
    // the profile that each successful connect returns; the connection itself is left in place.
    security_testing::count(tally, ask([&] { RTC::Remote::ConnectorProfile_var c = port->connect(peer); }));
  }
  return tally;
}

// Each call names a different connector: prefix "x" and count 3 give x0, x1 and x2. The record and
// the batch number 1 stay the same, so only the id varies.
Tally putUnknownConnectors(RTC::Remote::DataPort_ptr in, const CORBA::Any& record, unsigned count,
                           const std::string& prefix) {
  Tally tally;
  const RTC::Remote::RecordList records = one(record);
  for (unsigned i = 0; i < count; ++i) {
    const std::string id = prefix + std::to_string(i);
    security_testing::count(tally, ask([&] { in->put(id.c_str(), 1, records); }));
  }
  return tally;
}

Answer putBatch(RTC::Remote::DataPort_ptr in, const std::string& connector_id, CORBA::ULongLong batch,
                const CORBA::Any& record) {
  return ask([&] { in->put(connector_id.c_str(), batch, one(record)); });
}

// An empty string means the port has no connector; callers need to check for it before using the
// result as an id.
std::string firstConnector(RTC::Remote::DataPort_ptr port) {
  RTC::Remote::ConnectorList_var list = port->get_connectors();
  return list->length() == 0 ? std::string() : std::string(list[0].id.in());
}

// Calls attach on the input directly, without going through connect, so the output is asked for
// its profile but not told of the connectors that name it.
Tally forgeAttach(RTC::Remote::DataPort_ptr in, RTC::Remote::DataPort_ptr out, unsigned count) {
  Tally tally;
  RTC::Remote::PortProfile_var from = out->get_profile();
  RTC::Remote::PortProfile_var to = in->get_profile();
  for (unsigned i = 0; i < count; ++i) {
    RTC::Remote::ConnectorProfile connector;
    connector.id = ("forged-attach:" + std::to_string(i)).c_str();
    connector.out_name = (std::string(from->owner.in()) + ":" + from->name.in()).c_str();
    connector.in_name = (std::string(to->owner.in()) + ":" + to->name.in()).c_str();
    // Assigning a raw reference to the structure hands over ownership, so without the duplicate
    // the caller's own reference would be released with the connector.
    connector.out_port = RTC::Remote::DataPort::_duplicate(out);
    connector.in_port = RTC::Remote::DataPort::_duplicate(in);
    security_testing::count(tally, ask([&] { in->attach(connector); }));
  }
  return tally;
}

Answer createComponent(RTC::Remote::Manager_ptr manager, const std::string& type_name) {
  return ask([&] { RTC::Remote::RTComponent_var c = manager->create_component(type_name.c_str()); });
}

// A limit set on this reference with limitCalls must be longer than timeout, or the call ends
// before the wait does.
Answer waitForState(RTC::Remote::RTComponent_ptr component, RTC::Remote::LifeCycleState state, double timeout) {
  return ask([&] { component->wait_for_state(state, timeout); });
}

Answer disconnect(RTC::Remote::DataPort_ptr port, const std::string& connector_id) {
  return ask([&] { port->disconnect(connector_id.c_str()); });
}

Tally attachLongIds(RTC::Remote::DataPort_ptr in, unsigned count, std::size_t id_bytes) {
  Tally tally;
  RTC::Remote::PortProfile_var to = in->get_profile();
  auto* out = new AttackerPort(facing(to.in(), "attacker"));
  for (unsigned i = 0; i < count; ++i) {
    std::string id = std::to_string(i) + ":";
    // Number 12 with id_bytes 8 becomes "12:xxxxx". The size must leave room for the number and
    // colon, or ids are cut and may repeat.
    id.resize(id_bytes, 'x');
    RTC::Remote::ConnectorProfile connector;
    connector.id = id.c_str();
    connector.out_name = "attacker:port";
    connector.in_name = (std::string(to->owner.in()) + ":" + to->name.in()).c_str();
    connector.out_port = RTC::Remote::DataPort::_duplicate(out->ref());
    connector.in_port = RTC::Remote::DataPort::_duplicate(in);
    // Listed before the attach, so that the served port already reports the connector if the input
    // asks it during the call. The next round replaces the entry.
    out->list(connector);
    security_testing::count(tally, ask([&] { in->attach(connector); }));
  }
  return tally;
}

Answer connectLongOwner(RTC::Remote::DataPort_ptr out, std::size_t owner_bytes) {
  RTC::Remote::PortProfile_var from = out->get_profile();
  // The long owner name reaches the output through the served port's profile, not as an argument
  // of connect.
  auto* in = new AttackerPort(facing(from.in(), std::string(owner_bytes, 'o')));
  return ask([&] { RTC::Remote::ConnectorProfile_var c = out->connect(in->ref()); });
}

Answer connectLargeReference(RTC::Remote::DataPort_ptr out, std::size_t key_bytes) {
  RTC::Remote::PortProfile_var from = out->get_profile();
  auto* in = new AttackerPort(facing(from.in(), "attacker"), key_bytes);
  return ask([&] { RTC::Remote::ConnectorProfile_var c = out->connect(in->ref()); });
}

// count is the number of connections held at once and must be at least 1, since run takes its
// index modulo that size. The thread starts in the body, after the members it uses have been
// built.
Flood::Flood(const std::string& path, unsigned count) : path_(path), fds_(count, -1) {
  thread_ = std::thread([this] { run(); });
}

Flood::~Flood() {
  // The thread must have ended before the descriptors are closed, because run opens, closes and
  // replaces them without a lock.
  stop_ = true;
  thread_.join();
  for (int fd : fds_)
    if (fd >= 0) ::close(fd);
}

void Flood::run() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zeroed structure and the size less one keep the path terminated; a longer path is cut.
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  std::vector<pollfd> watched(fds_.size());
  std::size_t next = 0;  // the oldest
  while (!stop_) {
    // Two a millisecond: faster than a stopped or slow peer takes them,
    // slow enough that a program that refuses them at once keeps up.
    for (int i = 0; i < 2; ++i, next = (next + 1) % fds_.size()) {
      // The slots form a ring, so the oldest connection makes way for the new one. With 4 slots,
      // slot 0 is used again two rounds later, after about 2 ms.
      int& fd = fds_[next];
      if (fd >= 0) ::close(fd);
      // Without waiting: a full queue is tried again on the next round.
      fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      // A connection succeeds once it is in the listener's queue, so opened_ counts those the
      // target has not yet accepted as well.
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        ++opened_;
      } else {
        ::close(fd);
        fd = -1;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Rebuilt every round because the descriptors change; poll ignores the entries that are -1 and
    // reports no events for them.
    for (std::size_t i = 0; i < fds_.size(); ++i) watched[i] = {fds_[i], POLLRDHUP, 0};
    if (::poll(watched.data(), watched.size(), 0) <= 0) continue;
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      if (fds_[i] < 0 || (watched[i].revents & (POLLRDHUP | POLLHUP)) == 0) continue;
      // Closed by the target: its place is taken by the next new one.
      ::close(fds_[i]);
      // Marks the slot empty, so that neither the ring nor the destructor closes a number that may
      // by then belong to another open file.
      fds_[i] = -1;
    }
  }
}

}  // namespace security_testing
