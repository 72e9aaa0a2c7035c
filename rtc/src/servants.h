// The CORBA servants of a component, its ports and a manager.
#ifndef RTC_SRC_SERVANTS_H
#define RTC_SRC_SERVANTS_H

#include <rtc/Manager.h>
#include <rtc/RTObject.h>

#include <RTCRemote.hh>

#include "shm_link.h"
#include "shm_receiver.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace RTC {

// Shared by a component's servants: calls hold it shared; the manager
// takes it exclusively to cut the servants off before the component goes.
struct ComponentLink {
  std::shared_mutex mutex;
  RTObject_impl* component = nullptr;
  Manager* manager = nullptr;
};

class PortServant : public POA_RTC::Remote::DataPort {
 public:
  PortServant(std::shared_ptr<ComponentLink> link, PortBase& port, CORBA::ULong index);

  // Activates the servant in poa, which holds a reference of its own.
  void activate(PortableServer::POA_ptr poa);
  void deactivate(PortableServer::POA_ptr poa);
  RTC::Remote::DataPort_ptr ref() const { return RTC::Remote::DataPort::_duplicate(ref_.in()); }
  RTC::Remote::PortProfile* profile();

  RTC::Remote::PortProfile* get_profile() override;
  RTC::Remote::ConnectorProfile* connect(RTC::Remote::DataPort_ptr peer) override;
  void disconnect(const char* connector_id) override;
  void disconnect_all() override;
  RTC::Remote::ConnectorList* get_connectors() override;
  void attach(const RTC::Remote::ConnectorProfile& connector) override;
  void detach(const char* connector_id) override;
  CORBA::ULong put(const char* connector_id, CORBA::ULongLong batch, const RTC::Remote::RecordList& records) override;
  void push(const char* connector_id, CORBA::ULongLong batch, const RTC::Remote::RecordList& records) override;
  CORBA::TypeCode_ptr get_type() override;

  // Counted here: the POA and the component's servant both hold the port
  // servant, and the last to let go may be either's thread. omniORB's own
  // count is built without ThreadSanitizer, which would not see that order.
  void _add_ref() override;
  void _remove_ref() override;
  CORBA::ULong _refcount_value() override;

 private:
  // OBJECT_NOT_EXIST once the component is gone.
  // One connector of an in-port: as its out-port made it, and its order.
  struct InConnector {
    RTC::Remote::ConnectorProfile profile;
    CORBA::ULongLong last_batch = 0;
    std::chrono::steady_clock::time_point heard;  // its last batch, or a look that found its out-port
    std::unique_ptr<shm::RingReceiver> ring;      // when its records come through shared memory
  };
  using Receivers = std::vector<std::unique_ptr<shm::RingReceiver>>;

  RTC::Remote::ConnectorList connectorList();
  // The out-port's side: a ring to offer with a new connector, when this
  // program's ports use shared memory and one can be made.
  std::unique_ptr<shm::RingLink> offerRing(const std::string& me, const std::string& them);
  // The in-port's side: reads the ring a connector offers, when it can and
  // is `wanted`; null (and why, logged) when its records come by calls.
  std::unique_ptr<shm::RingReceiver> readRing(const RTC::Remote::ConnectorProfile& connector, bool wanted);
  // Takes out the in-port's connectors whose ring has ended (or, with
  // `all`, every ring); the caller lets them go outside the lock.
  Receivers takeRings(bool all);
  // The out-port's TypeCode is ours, or one of the two is not known.
  bool sameLayout(RTC::Remote::DataPort_ptr out);
  void lookAtQuietConnector();
  std::string qualifiedName();
  std::size_t maxConnections();
  // Runs use(component, port) under the link's lock, while the component
  // and its port are there; OBJECT_NOT_EXIST once they are gone.
  template <class Use>
  auto withPort(Use&& use);

  std::shared_ptr<ComponentLink> link_;
  PortBase& port_;  // the component's: only inside withPort (or put, under the same lock)
  // What does not change, kept here so it is read without the lock.
  const std::string name_;
  const PortKind kind_;
  const std::string type_name_;
  const std::string type_id_;
  CORBA::ULong index_;
  PortableServer::ObjectId_var oid_;
  RTC::Remote::DataPort_var ref_;

  std::atomic<CORBA::ULong> refs_{1};
  std::mutex mutex_;  // the in-port's side of its connectors
  std::vector<InConnector> in_connectors_;
  std::atomic<std::uint64_t> unknown_{0};    // puts under a connector id this port does not know
  std::atomic<std::uint64_t> restarted_{0};  // batch numbers taken as a new start of the count
};

class ComponentServant : public POA_RTC::Remote::RTComponent {
 public:
  ComponentServant(std::shared_ptr<ComponentLink> link, RTObject_impl& component);

  // Activates this servant and one per port.
  void activate(PortableServer::POA_ptr poa);
  // Cuts the servants off the component and deactivates them.
  void deactivate(PortableServer::POA_ptr poa);
  RTC::Remote::RTComponent_ptr ref() const { return RTC::Remote::RTComponent::_duplicate(ref_.in()); }

  RTC::Remote::ComponentProfile* get_profile() override;
  RTC::Remote::LifeCycleState get_state() override;
  void activate() override;
  void deactivate() override;
  void reset() override;
  void exit() override;
  CORBA::Boolean wait_for_state(RTC::Remote::LifeCycleState state, CORBA::Double timeout) override;
  CORBA::Double get_rate() override;
  CORBA::Double get_measured_rate() override;
  void set_rate(CORBA::Double hz) override;
  RTC::Remote::DataPortList* get_ports() override;
  RTC::Remote::DataPort_ptr get_port(CORBA::ULong index) override;

 private:
  std::shared_ptr<ComponentLink> link_;
  // Held here too: a call in flight here outlives the ports' deactivation.
  std::vector<PortableServer::Servant_var<PortServant>> ports_;
  PortableServer::ObjectId_var oid_;
  RTC::Remote::RTComponent_var ref_;
};

class ManagerServant : public POA_RTC::Remote::Manager {
 public:
  explicit ManagerServant(RTC::Manager& manager) : manager_(manager) {}
  void activate(PortableServer::POA_ptr poa);
  void deactivate(PortableServer::POA_ptr poa);
  RTC::Remote::Manager_ptr ref() const { return RTC::Remote::Manager::_duplicate(ref_.in()); }

  void load_module(const char* path, const char* initfunc) override;
  RTC::Remote::RTComponent_ptr create_component(const char* type_name) override;
  RTC::Remote::StringList* get_factory_types() override;
  RTC::Remote::StringList* get_modules() override;
  RTC::Remote::ComponentList* get_components() override;
  void shutdown() override;

 private:
  RTC::Manager& manager_;
  PortableServer::ObjectId_var oid_;
  RTC::Remote::Manager_var ref_;
};

RTC::Remote::LifeCycleState toRemote(LifeCycleState state);

inline RTC::Remote::Failure failure(const std::string& reason) { return RTC::Remote::Failure(reason.c_str()); }
// Throws the failure a test has planted for this operation, if any.
void checkFault(const char* operation);

}  // namespace RTC

#endif
