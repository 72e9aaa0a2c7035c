// The CORBA servants of a component, its ports and a manager.
#ifndef RTC_SRC_SERVANTS_H
#define RTC_SRC_SERVANTS_H

#include <rtc/Manager.h>
#include <rtc/RTObject.h>

#include <RTCRemote.hh>

#include <map>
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

  // Activates the servant in poa; the POA holds it from here on.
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

 private:
  RTC::Remote::ConnectorList connectorList();
  void pruneDeadConnectors();
  std::string qualifiedName();

  std::shared_ptr<ComponentLink> link_;
  PortBase& port_;
  CORBA::ULong index_;
  PortableServer::ObjectId_var oid_;
  RTC::Remote::DataPort_var ref_;

  std::mutex mutex_;  // the in-port's side of its connectors
  std::vector<RTC::Remote::ConnectorProfile> in_connectors_;
  std::map<std::string, CORBA::ULongLong> last_batch_;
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
  void set_rate(CORBA::Double hz) override;
  RTC::Remote::DataPortList* get_ports() override;
  RTC::Remote::DataPort_ptr get_port(CORBA::ULong index) override;

 private:
  std::shared_ptr<ComponentLink> link_;
  std::vector<PortServant*> ports_;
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
