// The servant of a port of a program's own (see own_port.h).
#include <rtc/client/own_port.h>

#include <rtc/detail/bounds.h>
#include <rtc/detail/peer_bounds.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace rtc_client {

namespace {

// Applies to each call to a peer. connect() makes two, get_profile and attach, so it can wait
// about 10 seconds in all.
const unsigned kPeerCallTimeoutMs = 5000;

RTC::Remote::Failure failure(const std::string& reason) { return RTC::Remote::Failure(reason.c_str()); }

// Set up once, at the first call; the static's initialisation is thread-safe. Until the POA
// manager is activated, incoming calls are held back rather than served. The pointer returned is
// borrowed, so callers must not release it.
PortableServer::POA_ptr rootPoa() {
  static PortableServer::POA_var poa = [] {
    int argc = 0;
    CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr);
    CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var root = PortableServer::POA::_narrow(obj.in());
    PortableServer::POAManager_var manager = root->the_POAManager();
    manager->activate();
    return root;
  }();
  return poa.in();
}

}  // namespace

// Serves either direction of port: with a sink it is an in-port, without one an out-port. The
// connector list and the batch numbers change together under mutex_. The lock is not held during a
// call to a peer or to the sink, because either may call back into this port.
class OwnPortServant : public POA_RTC::Remote::DataPort {
 public:
  // The process id tells two runs of one program apart: program "logger" in process 42 has the
  // owner "logger.42", and its port "in" is "logger.42:in" in messages and connectors.
  OwnPortServant(const std::string& program, const std::string& name, const OwnPort::Type& type, OwnPort::Sink sink)
      : name_(name), owner_(program + "." + std::to_string(::getpid())), type_(type), sink_(std::move(sink)) {}

  // Must run before ref() is handed out or connect() is called, as both use ref_. The POA takes
  // its own count on the servant here.
  void activate() {
    oid_ = rootPoa()->activate_object(this);
    CORBA::Object_var obj = rootPoa()->id_to_reference(oid_.in());
    ref_ = RTC::Remote::DataPort::_narrow(obj.in());
  }
  // Called from OwnPort's destructor, where an escaping exception would end the program, so broker
  // failures are dropped.
  void deactivate() {
    try {
      rootPoa()->deactivate_object(oid_.in());
    } catch (const CORBA::Exception&) {
    }
  }
  // Borrowed: a caller that keeps the reference must duplicate it.
  RTC::Remote::DataPort_ptr ref() const { return ref_.in(); }
  bool reads() const { return static_cast<bool>(sink_); }
  std::string me() const { return owner_ + ":" + name_; }

  // Counted like the layer's own servants: the POA holds a reference while
  // a call is under way.
  void _add_ref() override { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Release and acquire ordering lets the thread that deletes the servant see all that other
  // threads wrote before dropping their counts.
  void _remove_ref() override {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  CORBA::ULong _refcount_value() override { return refs_.load(); }

  // The broker frees the returned profile. Its connectors are a copy, so later changes to the port
  // do not touch it.
  RTC::Remote::PortProfile* get_profile() override {
    RTC::Remote::PortProfile_var p = new RTC::Remote::PortProfile;
    p->name = name_.c_str();
    p->owner = owner_.c_str();
    p->kind = reads() ? RTC::Remote::IN_PORT : RTC::Remote::OUT_PORT;
    p->data_type = type_.name.c_str();
    p->repository_id = type_.repository_id.c_str();
    p->transfer_kinds.length(1);
    p->transfer_kinds[0] = "push";
    p->index = 0;
    p->connectors = list();
    return p._retn();
  }

  // Joins this out-port to an in-port in three steps: read and check the peer's profile, record
  // the connector here, then have the peer attach it. If attaching fails with a broker exception,
  // the record is taken back, so no half-made connector remains.
  RTC::Remote::ConnectorProfile* connect(RTC::Remote::DataPort_ptr peer) override {
    if (reads()) throw failure(me() + " is joined by the out-port it reads, not the other way");
    if (CORBA::is_nil(peer)) throw failure("connect needs a peer port");
    omniORB::setClientCallTimeout(peer, kPeerCallTimeoutMs);
    RTC::Remote::ConnectorProfile_var c = new RTC::Remote::ConnectorProfile;
    try {
      RTC::Remote::PortProfile_var other = peer->get_profile();
      if (const std::string why = RTC::unfitPeerProfile(other.in()); !why.empty())
        throw failure("cannot connect " + me() + ": " + why);
      if (other->kind != RTC::Remote::IN_PORT) throw failure(me() + " writes only into in-ports");
      // The repository ids decide whether the types match; the type names serve only the message.
      if (type_.repository_id != other->repository_id.in())
        throw failure(me() + " writes " + type_.name + ", not " + other->data_type.in());
      // The counter keeps ids unique within this port: the first from "logger.42:out" is
      // "logger.42:out:1". A number is not used again when attaching fails.
      c->id = (me() + ":" + std::to_string(++made_)).c_str();
      c->out_name = me().c_str();
      c->in_name = (std::string(other->owner.in()) + ":" + other->name.in()).c_str();
    } catch (const CORBA::SystemException& e) {
      // Only system exceptions are reworded. The Failures thrown inside the try pass through with
      // their own reasons.
      throw failure(std::string("the in-port did not answer (") + e._name() + ")");
    }
    // The profile's members release what they hold, so each gets a reference of its own; ref_ and
    // the caller's peer stay valid.
    c->out_port = RTC::Remote::DataPort::_duplicate(ref_.in());
    c->in_port = RTC::Remote::DataPort::_duplicate(peer);
    // Held before the in-port is told: it looks here to check the connector.
    add(c.in());
    try {
      peer->attach(c.in());
    } catch (const RTC::Remote::Failure&) {
      remove(c->id.in());
      throw;
    } catch (const CORBA::SystemException& e) {
      remove(c->id.in());
      throw failure(std::string("the in-port did not answer (") + e._name() + ")");
    }
    return c._retn();
  }

  // Removes the connector here first and then tells the peer, so a call coming back from the peer
  // finds nothing left to end and the exchange stops. The removal stands even when the peer cannot
  // be reached.
  void disconnect(const char* connector_id) override {
    if (const std::string why = RTC::bounds::tooLong("the connector id", connector_id); !why.empty())
      throw failure("cannot disconnect " + me() + ": " + why);
    RTC::Remote::ConnectorProfile c;
    // The copy in c keeps the peer's reference usable after the entry is erased.
    if (!remove(connector_id, &c)) throw failure(me() + " has no connector " + connector_id);
    // Tell the other side, as the layer's ports do.
    try {
      // An in-port asks the out-port to disconnect; an out-port only has its in-port detach.
      if (reads()) {
        omniORB::setClientCallTimeout(c.out_port.in(), kPeerCallTimeoutMs);
        c.out_port->disconnect(connector_id);
      } else {
        omniORB::setClientCallTimeout(c.in_port.in(), kPeerCallTimeoutMs);
        c.in_port->detach(connector_id);
      }
    } catch (const CORBA::Exception&) {
    }
  }

  void disconnect_all() override {
    // Works on a copy, since disconnect() erases from the list and takes the lock itself. A
    // connector that has ended meanwhile raises a Failure, which is passed over.
    RTC::Remote::ConnectorList all = list();
    for (CORBA::ULong i = 0; i < all.length(); ++i) {
      try {
        disconnect(all[i].id.in());
      } catch (const RTC::Remote::Failure&) {
      }
    }
  }

  RTC::Remote::ConnectorList* get_connectors() override { return new RTC::Remote::ConnectorList(list()); }

  void attach(const RTC::Remote::ConnectorProfile& connector) override {
    if (!reads()) throw failure(me() + " is an out-port; only in-ports take connectors");
    if (connector.id.in()[0] == '\0') throw failure("cannot attach " + me() + ": the connector has no id");
    if (const std::string why = RTC::unfitConnector(connector); !why.empty())
      throw failure("cannot attach " + me() + ": " + why);
    // Attaching an id that is already held replaces its profile instead of adding a second entry.
    add(connector);
  }

  void detach(const char* connector_id) override {
    // A null record tells the sink that the connector has ended. It is sent only if the connector
    // was still held, so a repeated detach stays silent.
    if (remove(connector_id) && sink_) sink_(connector_id, nullptr);
  }

  // Hands the records to the sink in order and returns how many were refused, which is 0 here,
  // also for a batch that is skipped as old.
  CORBA::ULong put(const char* connector_id, CORBA::ULongLong batch, const RTC::Remote::RecordList& records) override {
    if (!reads()) throw failure(me() + " is an out-port; it takes no records");
    if (const std::string why = RTC::bounds::tooLong("the connector id", connector_id); !why.empty())
      throw failure(me() + " has no such connector: " + why);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto known = last_batch_.find(connector_id);
      if (known == last_batch_.end()) throw failure(me() + " has no connector " + connector_id);
      // Batch numbers must rise, starting above 0. After batch 5, another 5 or a late 4 is dropped
      // and 6 is delivered.
      if (batch <= known->second) return 0;  // overtaken by a newer batch
      known->second = batch;
    }
    // The lock is already released, so the sink may call this port; the lock does not keep
    // overlapping batches from reaching the sink together.
    for (CORBA::ULong i = 0; i < records.length(); ++i) sink_(connector_id, &records[i]);
    return 0;
  }

  // Same path as put(), but with no answer to give: refusals are dropped.
  void push(const char* connector_id, CORBA::ULongLong batch, const RTC::Remote::RecordList& records) override {
    try {
      put(connector_id, batch, records);
    } catch (const CORBA::Exception&) {
    }
  }

  CORBA::TypeCode_ptr get_type() override {
    if (CORBA::is_nil(type_.typecode.in())) throw failure(me() + " does not know the layout of " + type_.name);
    // The caller releases what it gets, so it receives its own reference.
    return CORBA::TypeCode::_duplicate(type_.typecode.in());
  }

 private:
  RTC::Remote::ConnectorList list() {
    std::lock_guard<std::mutex> lock(mutex_);
    RTC::Remote::ConnectorList l;
    l.length(static_cast<CORBA::ULong>(connectors_.size()));
    for (CORBA::ULong i = 0; i < l.length(); ++i) l[i] = connectors_[i];
    return l;
  }
  // A known id keeps its last batch number, so old batches stay refused after it is attached
  // again. A new id starts at 0, which lets batch 1 through.
  void add(const RTC::Remote::ConnectorProfile& c) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& existing : connectors_) {
      if (std::string(existing.id.in()) == c.id.in()) {
        existing = c;
        return;
      }
    }
    connectors_.push_back(c);
    last_batch_[c.id.in()] = 0;
  }
  // Drops the connector and its batch number in one locked step, so a later put() for the id is
  // refused. Returns false for an unknown id and then leaves removed untouched.
  bool remove(const std::string& id, RTC::Remote::ConnectorProfile* removed = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(connectors_.begin(), connectors_.end(),
                           [&](const RTC::Remote::ConnectorProfile& c) { return id == c.id.in(); });
    if (it == connectors_.end()) return false;
    if (removed != nullptr) *removed = *it;
    connectors_.erase(it);
    last_batch_.erase(id);
    return true;
  }

  const std::string name_;
  const std::string owner_;
  const OwnPort::Type type_;
  const OwnPort::Sink sink_;
  PortableServer::ObjectId_var oid_;
  RTC::Remote::DataPort_var ref_;
  // The first count belongs to the OwnPort that creates the servant, and its destructor gives it
  // back.
  std::atomic<CORBA::ULong> refs_{1};
  std::atomic<unsigned> made_{0};
  std::mutex mutex_;
  std::vector<RTC::Remote::ConnectorProfile> connectors_;
  std::map<std::string, CORBA::ULongLong> last_batch_;
};

OwnPort::OwnPort(const std::string& program, const std::string& name, const Type& type, Sink sink)
    : servant_(new OwnPortServant(program, name, type, std::move(sink))) {
  servant_->activate();
}

// Takes the port off the broker before giving up the creator's count. The servant is deleted when
// the last count goes, so a call under way keeps it alive.
OwnPort::~OwnPort() {
  servant_->deactivate();
  servant_->_remove_ref();
}

RTC::Remote::DataPort_ptr OwnPort::ref() const { return servant_->ref(); }

}  // namespace rtc_client
