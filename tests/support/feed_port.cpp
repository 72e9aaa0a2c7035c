#include "feed_port.h"

#include "support/feed.h"
#include "support/name_server.h"

#include <map>
#include <mutex>

namespace support {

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

namespace {

// One out-port per data type, for the whole test process: a port once
// active stays so, as a deactivated one is let go in a thread of the
// broker's that may still run at exit.
rtc_client::OwnPort& portFor(const RTC::Remote::PortProfile& in) {
  static std::mutex mutex;
  // Held to the end, not even destroyed at exit.
  static auto& ports = *new std::map<std::string, rtc_client::OwnPort*>;
  std::lock_guard<std::mutex> lock(mutex);
  rtc_client::OwnPort*& port = ports[in.repository_id.in()];
  if (port == nullptr) {
    port = new rtc_client::OwnPort("test-feed", "out" + std::to_string(ports.size()),
                                   rtc_client::OwnPort::Type{in.data_type.in(), in.repository_id.in(), {}});
  }
  return *port;
}

}  // namespace

FeedPort::FeedPort(RTC::Remote::DataPort_ptr in) : in_(RTC::Remote::DataPort::_duplicate(in)) {
  RTC::Remote::PortProfile_var profile = in_->get_profile();
  if (profile->kind != RTC::Remote::IN_PORT) {
    throw RTC::Remote::Failure(
        (std::string(profile->owner.in()) + ":" + profile->name.in() + " is an out-port; it takes no records").c_str());
  }
  port_ = &portFor(profile.in());
  // The out-port's side of a join: it reads the in-port's profile, holds
  // the connector and hands it to the in-port.
  RTC::Remote::ConnectorProfile_var c = port_->ref()->connect(in_.in());
  connector_id_ = c->id.in();
}

FeedPort::~FeedPort() {
  try {
    port_->ref()->disconnect(connector_id_.c_str());
  } catch (const CORBA::Exception&) {
    // Ended meanwhile from the in-port's side.
  }
}

CORBA::ULong FeedPort::put(const RTC::Remote::RecordList& records) {
  return in_->put(connector_id_.c_str(), ++batch_, records);
}

}  // namespace support
