#include "feed_port.h"

#include "support/feed.h"
#include "support/name_server.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace support {

namespace {

RTC::Remote::Failure failure(const std::string& reason) { return RTC::Remote::Failure(reason.c_str()); }

std::string ownerName() { return "test-feed." + std::to_string(::getpid()); }

}  // namespace

PortableServer::POA_ptr rootPoa() {
  static std::once_flag once;
  static PortableServer::POA_var poa;
  std::call_once(once, [] {
    CORBA::Object_var obj = orb()->resolve_initial_references("RootPOA");
    poa = PortableServer::POA::_narrow(obj.in());
    PortableServer::POAManager_var manager = poa->the_POAManager();
    manager->activate();
  });
  return poa.in();
}

class FeedPortServant : public POA_RTC::Remote::DataPort {
 public:
  FeedPortServant(const std::string& name, const RTC::Remote::PortProfile& in)
      : name_(name), type_name_(in.data_type.in()), type_id_(in.repository_id.in()) {
    PortableServer::ObjectId_var oid = rootPoa()->activate_object(this);
    CORBA::Object_var obj = rootPoa()->id_to_reference(oid.in());
    ref_ = RTC::Remote::DataPort::_narrow(obj.in());
  }

  std::string me() const { return ownerName() + ":" + name_; }

  // Held here before the in-port is told: it looks here to check it.
  RTC::Remote::ConnectorProfile joinTo(RTC::Remote::DataPort_ptr in, const RTC::Remote::PortProfile& profile) {
    RTC::Remote::ConnectorProfile c;
    c.id = (me() + ":" + std::to_string(++joined_)).c_str();
    c.out_name = me().c_str();
    c.in_name = (std::string(profile.owner.in()) + ":" + profile.name.in()).c_str();
    c.out_port = RTC::Remote::DataPort::_duplicate(ref_.in());
    c.in_port = RTC::Remote::DataPort::_duplicate(in);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connectors_.push_back(c);
    }
    try {
      in->attach(c);
    } catch (...) {
      detach(c.id.in());
      throw;
    }
    return c;
  }

  RTC::Remote::PortProfile* get_profile() override {
    RTC::Remote::PortProfile_var p = new RTC::Remote::PortProfile;
    p->name = name_.c_str();
    p->owner = ownerName().c_str();
    p->kind = RTC::Remote::OUT_PORT;
    p->data_type = type_name_.c_str();
    p->repository_id = type_id_.c_str();
    p->transfer_kinds.length(1);
    p->transfer_kinds[0] = "push";
    p->index = 0;
    p->connectors = list();
    return p._retn();
  }

  RTC::Remote::ConnectorProfile* connect(RTC::Remote::DataPort_ptr) override {
    throw failure(me() + " joins only the in-port it was made for");
  }

  void disconnect(const char* connector_id) override {
    RTC::Remote::DataPort_var in;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = find(connector_id);
      if (it == connectors_.end()) throw failure(me() + " has no connector " + connector_id);
      in = RTC::Remote::DataPort::_duplicate(it->in_port.in());
      connectors_.erase(it);
    }
    try {
      in->detach(connector_id);
    } catch (const CORBA::Exception&) {
      // The in-port is gone; its side of the connector went with it.
    }
  }

  void disconnect_all() override {
    const RTC::Remote::ConnectorList all = list();
    for (CORBA::ULong i = 0; i < all.length(); ++i) {
      try {
        disconnect(all[i].id.in());
      } catch (const RTC::Remote::Failure&) {
        // Ended meanwhile from the other side.
      }
    }
  }

  RTC::Remote::ConnectorList* get_connectors() override { return new RTC::Remote::ConnectorList(list()); }

  void attach(const RTC::Remote::ConnectorProfile&) override {
    throw failure(me() + " is an out-port; only in-ports take connectors");
  }

  void detach(const char* connector_id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = find(connector_id);
    if (it != connectors_.end()) connectors_.erase(it);
  }

  CORBA::ULong put(const char*, CORBA::ULongLong, const RTC::Remote::RecordList&) override {
    throw failure(me() + " is an out-port; it takes no records");
  }

  void push(const char*, CORBA::ULongLong, const RTC::Remote::RecordList&) override {}

  CORBA::TypeCode_ptr get_type() override { throw failure(me() + " does not know the layout of " + type_name_); }

 private:
  std::vector<RTC::Remote::ConnectorProfile>::iterator find(const std::string& id) {
    return std::find_if(connectors_.begin(), connectors_.end(),
                        [&](const RTC::Remote::ConnectorProfile& c) { return id == c.id.in(); });
  }

  RTC::Remote::ConnectorList list() {
    std::lock_guard<std::mutex> lock(mutex_);
    RTC::Remote::ConnectorList l;
    l.length(static_cast<CORBA::ULong>(connectors_.size()));
    for (CORBA::ULong i = 0; i < l.length(); ++i) l[i] = connectors_[i];
    return l;
  }

  const std::string name_;
  const std::string type_name_;
  const std::string type_id_;
  RTC::Remote::DataPort_var ref_;
  std::atomic<unsigned> joined_{0};
  std::mutex mutex_;
  std::vector<RTC::Remote::ConnectorProfile> connectors_;
};

namespace {

// One out-port per data type, for the whole test process: a servant once
// active stays so, as a deactivated one is let go in a thread of the
// broker's that may still run at exit.
FeedPortServant& servantFor(const RTC::Remote::PortProfile& in) {
  static std::mutex mutex;
  static std::map<std::string, FeedPortServant*> servants;
  std::lock_guard<std::mutex> lock(mutex);
  FeedPortServant*& servant = servants[in.repository_id.in()];
  if (servant == nullptr) servant = new FeedPortServant("out" + std::to_string(servants.size()), in);
  return *servant;
}

}  // namespace

FeedPort::FeedPort(RTC::Remote::DataPort_ptr in) : in_(RTC::Remote::DataPort::_duplicate(in)) {
  RTC::Remote::PortProfile_var profile = in_->get_profile();
  if (profile->kind != RTC::Remote::IN_PORT) {
    throw failure(std::string(profile->owner.in()) + ":" + profile->name.in() + " is an out-port; it takes no records");
  }
  servant_ = &servantFor(profile.in());
  connector_id_ = servant_->joinTo(in_.in(), profile.in()).id.in();
}

FeedPort::~FeedPort() {
  try {
    servant_->disconnect(connector_id_.c_str());
  } catch (const CORBA::Exception&) {
    // Ended meanwhile from the in-port's side.
  }
}

CORBA::ULong FeedPort::put(const RTC::Remote::RecordList& records) {
  return in_->put(connector_id_.c_str(), ++batch_, records);
}

}  // namespace support
