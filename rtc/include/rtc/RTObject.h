// The component base: the callbacks a component may override, its ports,
// its profile and its own exit.
#ifndef RTC_RTOBJECT_H
#define RTC_RTOBJECT_H

#include <rtc/PortBase.h>
#include <rtc/Properties.h>
#include <rtc/ReturnCode.h>

#include <memory>
#include <string>
#include <vector>

namespace RTC {

class Manager;

enum class LifeCycleState { Created, Inactive, Active, Error };

class RTObject_impl {
 public:
  explicit RTObject_impl(Manager* manager);
  virtual ~RTObject_impl();
  RTObject_impl(const RTObject_impl&) = delete;
  RTObject_impl& operator=(const RTObject_impl&) = delete;

  // Callbacks; each default does nothing and returns RTC_OK.
  virtual ReturnCode_t onInitialize();
  virtual ReturnCode_t onFinalize();
  virtual ReturnCode_t onStartup(UniqueId ec_id);
  virtual ReturnCode_t onShutdown(UniqueId ec_id);
  virtual ReturnCode_t onActivated(UniqueId ec_id);
  virtual ReturnCode_t onDeactivated(UniqueId ec_id);
  virtual ReturnCode_t onExecute(UniqueId ec_id);
  virtual ReturnCode_t onAborting(UniqueId ec_id);
  virtual ReturnCode_t onError(UniqueId ec_id);
  virtual ReturnCode_t onReset(UniqueId ec_id);
  virtual ReturnCode_t onStateUpdate(UniqueId ec_id);
  virtual ReturnCode_t onRateChanged(UniqueId ec_id);

  // Takes the servant into the component's port list, in call order; the
  // component owns it from here on and deletes it with itself.
  void registerPort(std::unique_ptr<PortBase> port);
  // The frame's form, registerPort(*(new RTC::DataInPort(...))): takes
  // ownership the same way, so the servant must come from new, never be
  // a member or a local.
  void registerPort(PortBase& port);

  // Takes the component out of service. Safe from inside onExecute: the
  // component is finalised after the running cycle, unbound from the
  // naming service and deleted through its factory.
  ReturnCode_t exit();

  // Ports in registration order.
  const std::vector<PortBase*>& ports() const;
  const Properties& getProperties() const;
  // What the component tells about itself while it runs (the track log's
  // lost fixes, say): shown after the profile table in its remote profile,
  // so a supervisor learns it without a file. Safe from any thread.
  void setStatus(const std::string& key, const std::string& value);
  Properties status() const;
  const std::string& getInstanceName() const;
  LifeCycleState state() const;
  bool exitRequested() const;
  Manager* getManager() const { return m_pManager; }

  // The layer's own state for this component; opaque to component code.
  struct Impl;

 protected:
  Manager* m_pManager;

 private:
  friend struct Access;
  std::unique_ptr<Impl> impl_;
};

}  // namespace RTC

#endif
