// In-process driving of a component, for tests.
#include <rtc/testing.h>

#include "base/access.h"
#include "component/component_impl.h"
#include "component/exec_context.h"
#include "component/port_keys.h"
#include "manager/manager_impl.h"

#include <sstream>
#include <string>
#include <vector>

namespace RTC {
namespace testing {

Manager* localManager() { return Manager::Impl::local_manager(); }

Driver::Driver(RTObject_impl& component) : component_(component) {}

// Nothing is undone unless initialize() succeeded. The steps mirror the start in reverse:
// deactivate, shutdown, finalize.
Driver::~Driver() {
  if (!initialized_) return;
  RTObject_impl::Impl& impl = implOf(component_);
  impl.deactivate(0);
  impl.shutdown(0);
  impl.finalize();
}

// The destructor's clean-up hangs on initialized_, so a failed initialise leaves it with nothing
// to do.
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

// The code returned is the last cycle's, and RTC_OK when none ran. The lock is taken anew for each
// cycle, so that deactivate() can get in between two.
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
  // Must come before the lock: a cycle waiting on its in-ports holds the mutex until this signal
  // ends its wait.
  impl.cycle_signal.setEnding(true);
  std::lock_guard<std::mutex> lock(cycle_mutex_);
  ReturnCode_t rc = impl.deactivate(0);
  // Withdrawn again unless the component has exited, so that cycles after a new activate() can
  // wait.
  impl.cycle_signal.setEnding(component_.exitRequested());
  return rc;
}

bool Driver::exited() const { return component_.exitRequested(); }

Context::Context(RTObject_impl& component, const Properties& config) : component_(component) {
  config::Configuration read;
  std::string why;
  if (!config::read(config::assemble(config, Properties(), nullptr, {}), {}, read, why))
    throw std::invalid_argument(why);
  RTObject_impl::Impl& impl = implOf(component);
  if (impl.initialize() != RTC_OK) throw std::invalid_argument("onInitialize of the component failed");
  std::vector<InPortBase*> wait_on;
  // Follows initialize(), so that ports registered there can be named. A throwing constructor runs
  // no destructor, hence the finalize() here.
  if (!applyPortKeys(component, read.layer, wait_on, why)) {
    impl.finalize();
    throw std::invalid_argument(why);
  }
  context_.reset(new ExecutionContext(component, read.layer.rate, 0, {}));
  if (read.layer.data_driven) context_->waitOn(wait_on);
  // Set before start(), so that it is in place when cycles begin.
  impl.context = context_.get();
  context_->start();
  context_->activate();
}

Context::~Context() {
  // The thread is joined before the component loses its pointer to the context.
  context_->stop();
  context_->join();
  implOf(component_).context = nullptr;
}

std::uint64_t Context::cycles() const { return context_->cycles(); }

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
