// In-process driving of a component, for tests.
#include <rtc/testing.h>

#include "base/access.h"
#include "component/component_impl.h"
#include "manager/manager_impl.h"

#include <sstream>

namespace RTC {
namespace testing {

Manager* localManager() { return Manager::Impl::local_manager(); }

Driver::Driver(RTObject_impl& component) : component_(component) {}

Driver::~Driver() {
  if (!initialized_) return;
  RTObject_impl::Impl& impl = implOf(component_);
  impl.deactivate(0);
  impl.shutdown(0);
  impl.finalize();
}

ReturnCode_t Driver::initialize() {
  RTObject_impl::Impl& impl = implOf(component_);
  ReturnCode_t rc = impl.initialize();
  if (rc == RTC_OK) {
    initialized_ = true;
    impl.startup(0);
  }
  return rc;
}

ReturnCode_t Driver::activate() { return implOf(component_).activate(0); }

ReturnCode_t Driver::execute(int cycles) {
  ReturnCode_t rc = RTC_OK;
  for (int i = 0; i < cycles && !component_.exitRequested(); ++i) {
    std::lock_guard<std::mutex> lock(cycle_mutex_);
    rc = implOf(component_).execute(0);
  }
  return rc;
}

ReturnCode_t Driver::deactivate() {
  RTObject_impl::Impl& impl = implOf(component_);
  impl.cycle_signal.setEnding(true);
  std::lock_guard<std::mutex> lock(cycle_mutex_);
  ReturnCode_t rc = impl.deactivate(0);
  impl.cycle_signal.setEnding(component_.exitRequested());
  return rc;
}

bool Driver::exited() const { return component_.exitRequested(); }

PortBase& port(RTObject_impl& component, std::size_t index) {
  const auto& ports = component.ports();
  if (index < ports.size()) return *ports[index];
  std::ostringstream message;
  message << "no port #" << index << "; the component has " << ports.size() << ":";
  for (std::size_t i = 0; i < ports.size(); ++i) {
    message << " #" << i << " " << ports[i]->name() << " (" << ports[i]->dataType().name << ")";
  }
  throw std::out_of_range(message.str());
}

}  // namespace testing
}  // namespace RTC
