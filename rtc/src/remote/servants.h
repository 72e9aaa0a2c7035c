// The CORBA servants of a component, its ports and a manager.
#ifndef RTC_SRC_SERVANTS_H
#define RTC_SRC_SERVANTS_H

#include <rtc/Manager.h>
#include <rtc/RTObject.h>

#include <RTCRemote.hh>

#include "remote/component_link.h"
#include "ports/in_port_servant.h"
#include "ports/port_servant_base.h"

#include <memory>
#include <string>
#include <vector>

namespace RTC {

class ComponentServant : public POA_RTC::Remote::RTComponent {
 public:
  ComponentServant(std::shared_ptr<ComponentLink> link, RTObject_impl& component);

  // Activates this servant and one per port.
  void activate(PortableServer::POA_ptr poa);
  // Cuts the servants off the component and deactivates them.
  void deactivate(PortableServer::POA_ptr poa);
  RTC::Remote::RTComponent_ptr ref() const { return RTC::Remote::RTComponent::_duplicate(ref_.in()); }
  // Its in-ports' servants, held, for their own checks.
  std::vector<PortableServer::Servant_var<InPortServant>> inPorts() const;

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
  std::vector<PortableServer::Servant_var<PortServantBase>> ports_;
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
