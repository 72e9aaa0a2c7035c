// What the remote side of an in-port and of an out-port share: the port's
// profile, its reference in the broker and its count of holders.
#ifndef RTC_SRC_PORT_SERVANT_BASE_H
#define RTC_SRC_PORT_SERVANT_BASE_H

#include <RTCRemote.hh>

#include "remote/component_link.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace RTC {

// How long a call to another port may take before it counts as hung.
constexpr unsigned kPeerCallTimeoutMs = 5000;

// What went wrong talking to another port, as a sentence to act on.
std::string peerError(const CORBA::Exception& e);
std::string tooMany(const std::string& port, std::size_t most);

class PortServantBase : public POA_RTC::Remote::DataPort {
 public:
  // The servant for port's kind.
  static PortServantBase* make(std::shared_ptr<ComponentLink> link, PortBase& port, CORBA::ULong index);

  // Activates the servant in poa, which holds a reference of its own.
  void activate(PortableServer::POA_ptr poa);
  // The component is gone: lets go of what the port holds, then leaves the POA.
  virtual void deactivate(PortableServer::POA_ptr poa);
  RTC::Remote::DataPort_ptr ref() const { return RTC::Remote::DataPort::_duplicate(ref_.in()); }
  // Only reads: what the port is, its counters and its connectors.
  RTC::Remote::PortProfile* profile();

  RTC::Remote::PortProfile* get_profile() override;
  void disconnect_all() override;
  RTC::Remote::ConnectorList* get_connectors() override;
  void push(const char* connector_id, CORBA::ULongLong batch, const RTC::Remote::RecordList& records) override;
  CORBA::TypeCode_ptr get_type() override;

  // Counted here: the POA and the component's servant both hold the port
  // servant, and the last to let go may be either's thread. omniORB's own
  // count is built without ThreadSanitizer, which would not see that order.
  void _add_ref() override;
  void _remove_ref() override;
  CORBA::ULong _refcount_value() override;

 protected:
  PortServantBase(std::shared_ptr<ComponentLink> link, PortBase& port, CORBA::ULong index);

  using Counters = std::vector<std::pair<const char*, std::uint64_t>>;
  // Under the link's lock.
  virtual Counters counters(PortBase& port) = 0;
  virtual std::vector<RTC::Remote::ConnectorProfile> connectors() = 0;

  // The peer of a connect, asked for its profile: one of the other kind.
  struct Peer {
    std::string me;
    std::string them;
    RTC::Remote::PortProfile_var profile;
  };
  Peer meet(RTC::Remote::DataPort_ptr peer);
  // The checks every disconnect makes first; this port's qualified name.
  std::string startDisconnect(const char* connector_id);

  // Runs use(component, port) under the link's lock, while the component
  // and its port are there; OBJECT_NOT_EXIST once they are gone.
  template <class Use>
  auto withPort(Use&& use) {
    return withComponent(*link_, [&](RTObject_impl& component) { return use(component, port_); });
  }
  std::string qualifiedName();
  std::size_t maxConnections();
  RTC::Remote::ConnectorList connectorList();

  std::shared_ptr<ComponentLink> link_;
  PortBase& port_;  // the component's: only inside withPort
  // What does not change, kept here so it is read without the lock.
  const std::string name_;
  const PortKind kind_;
  const std::string type_name_;
  const std::string type_id_;
  const CORBA::ULong index_;
  PortableServer::ObjectId_var oid_;
  RTC::Remote::DataPort_var ref_;

 private:
  std::atomic<CORBA::ULong> refs_{1};
};

}  // namespace RTC

#endif
