// The layer's state of one component, and the life-cycle steps that the
// execution context (or the in-process test driver) runs.
#ifndef RTC_SRC_COMPONENT_IMPL_H
#define RTC_SRC_COMPONENT_IMPL_H

#include <rtc/RTObject.h>

#include "component/cycle_signal.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace RTC {

class ExecutionContext;
class ComponentServant;

struct RTObject_impl::Impl {
  explicit Impl(RTObject_impl& owner) : self(owner) {}

  RTObject_impl& self;
  std::vector<PortBase*> ports;
  std::vector<std::unique_ptr<PortBase>> owned_ports;
  Properties profile;
  std::string instance_name;
  // setStatus's table: written by the component's cycle, read by get_profile.
  mutable std::mutex status_mutex;
  Properties status;

  // Steps of the life cycle; each runs the callbacks and moves the state.
  // Called from one thread at a time: the execution context's, or a test's.
  ReturnCode_t initialize();
  ReturnCode_t startup(UniqueId ec);
  ReturnCode_t activate(UniqueId ec);
  ReturnCode_t execute(UniqueId ec);
  ReturnCode_t deactivate(UniqueId ec);
  ReturnCode_t reset(UniqueId ec);
  ReturnCode_t shutdown(UniqueId ec);
  ReturnCode_t finalize();

  LifeCycleState state() const { return state_.load(); }
  void setState(LifeCycleState state);
  // Waits up to `seconds` for the state; true when it is reached.
  bool waitForState(LifeCycleState state, double seconds);

  // exit(): the flag, and the hook that wakes whoever runs the component.
  std::atomic<bool> exit_requested{false};
  // The component asked for its own end (how a component tells a failure
  // it cannot go on with), rather than being asked from outside.
  std::atomic<bool> ended_itself{false};
  void setExitHook(std::function<void()> hook);
  void requestExit(bool own);

  // Wakes a cycle waiting on its in-ports; whoever runs the component sets
  // it ending while a deactivation waits for the cycle, exit sets it for good.
  CycleSignal cycle_signal;

  // Set while the component runs under a manager.
  ExecutionContext* context = nullptr;
  ComponentServant* servant = nullptr;

 private:
  std::atomic<LifeCycleState> state_{LifeCycleState::Created};
  std::mutex state_mutex_;
  std::condition_variable state_changed_;
  std::mutex hook_mutex_;
  std::function<void()> exit_hook_;
};

const char* stateName(LifeCycleState state);

}  // namespace RTC

#endif
