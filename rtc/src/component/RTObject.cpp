// The component base: default callbacks, ports, exit, and the life cycle.
#include <rtc/RTObject.h>

#include "base/access.h"
#include "component/component_impl.h"
#include "base/log.h"

#include <chrono>

namespace RTC {

RTObject_impl::RTObject_impl(Manager* manager) : m_pManager(manager), impl_(new Impl(*this)) {}

RTObject_impl::~RTObject_impl() = default;

ReturnCode_t RTObject_impl::onInitialize() { return RTC_OK; }
ReturnCode_t RTObject_impl::onFinalize() { return RTC_OK; }
ReturnCode_t RTObject_impl::onStartup(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onShutdown(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onActivated(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onDeactivated(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onExecute(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onAborting(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onError(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onReset(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onStateUpdate(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onRateChanged(UniqueId) { return RTC_OK; }

// Ties an in-port to the component's cycle signal before listing it, so that an arriving record
// can wake a waiting cycle. The plain pointer is taken before the move empties `port`; both lists
// describe the same ports, and owned_ports keeps them alive.
void RTObject_impl::registerPort(std::unique_ptr<PortBase> port) {
  if (port->inPort() != nullptr) Access::tie(*port->inPort(), impl_->cycle_signal);
  impl_->ports.push_back(port.get());
  impl_->owned_ports.push_back(std::move(port));
}

// Takes ownership despite the reference: the port must have been made with new and be registered
// once, since the component deletes it.
void RTObject_impl::registerPort(PortBase& port) { registerPort(std::unique_ptr<PortBase>(&port)); }

// Only asks for the end and returns at once; the thread that runs the component carries it out
// after the current callback.
ReturnCode_t RTObject_impl::exit() {
  impl_->requestExit(true);
  return RTC_OK;
}

const std::vector<PortBase*>& RTObject_impl::ports() const { return impl_->ports; }
const Properties& RTObject_impl::getProperties() const { return impl_->profile; }
void RTObject_impl::setStatus(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(impl_->status_mutex);
  impl_->status.setProperty(key, value);
}
// Returns a copy made under the lock, so the caller can read it while a cycle goes on setting
// values.
Properties RTObject_impl::status() const {
  std::lock_guard<std::mutex> lock(impl_->status_mutex);
  return impl_->status;
}
const std::string& RTObject_impl::getInstanceName() const { return impl_->instance_name; }
LifeCycleState RTObject_impl::state() const { return impl_->state(); }
bool RTObject_impl::exitRequested() const { return impl_->exit_requested.load(); }

const char* stateName(LifeCycleState state) {
  switch (state) {
    case LifeCycleState::Created:
      return "CREATED";
    case LifeCycleState::Inactive:
      return "INACTIVE";
    case LifeCycleState::Active:
      return "ACTIVE";
    case LifeCycleState::Error:
      return "ERROR";
  }
  return "?";
}

// The state is atomic, yet it is stored under the mutex: otherwise a change between a waiter's
// check and its sleep would go unnoticed.
void RTObject_impl::Impl::setState(LifeCycleState state) {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    state_ = state;
  }
  state_changed_.notify_all();
}

// Zero, a negative number or NaN just tests the present state. A state that comes and goes before
// the waiter looks again is not reported.
bool RTObject_impl::Impl::waitForState(LifeCycleState state, double seconds) {
  std::unique_lock<std::mutex> lock(state_mutex_);
  auto limit = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(seconds > 0 ? seconds : 0));
  return state_changed_.wait_until(lock, limit, [&] { return state_.load() == state; });
}

void RTObject_impl::Impl::setExitHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(hook_mutex_);
  exit_hook_ = std::move(hook);
}

// The flag is set before anyone is woken, so whoever wakes finds it. The hook runs under
// hook_mutex_: once setExitHook(nullptr) returns, the old hook is neither running nor about to
// run. For the same reason a hook must not call setExitHook, which would deadlock.
void RTObject_impl::Impl::requestExit(bool own) {
  if (own) ended_itself = true;
  exit_requested = true;
  cycle_signal.setEnding(true);
  std::lock_guard<std::mutex> lock(hook_mutex_);
  if (exit_hook_) exit_hook_();
}

// A failing onInitialize leaves the component in CREATED, so the step can be tried again.
ReturnCode_t RTObject_impl::Impl::initialize() {
  if (state() != LifeCycleState::Created) return PRECONDITION_NOT_MET;
  ReturnCode_t rc = self.onInitialize();
  if (rc != RTC_OK) return rc;
  setState(LifeCycleState::Inactive);
  return RTC_OK;
}

ReturnCode_t RTObject_impl::Impl::startup(UniqueId ec) { return self.onStartup(ec); }

ReturnCode_t RTObject_impl::Impl::activate(UniqueId ec) {
  if (state() != LifeCycleState::Inactive) return PRECONDITION_NOT_MET;
  ReturnCode_t rc = self.onActivated(ec);
  if (rc != RTC_OK) {
    RTC_LOG(Warn, "%s: onActivated failed (code %d); the component is in ERROR", instance_name.c_str(), rc);
    // The state moves before onAborting, so that callback already sees ERROR. Its own result is
    // dropped; the caller gets the code of onActivated.
    setState(LifeCycleState::Error);
    self.onAborting(ec);
    return rc;
  }
  setState(LifeCycleState::Active);
  return RTC_OK;
}

// One cycle. In ACTIVE, onStateUpdate follows only a successful onExecute, and a failure of either
// moves to ERROR. From then on each cycle runs onError instead, whose result changes no state,
// until reset succeeds.
ReturnCode_t RTObject_impl::Impl::execute(UniqueId ec) {
  switch (state()) {
    case LifeCycleState::Active: {
      ReturnCode_t rc = self.onExecute(ec);
      if (rc == RTC_OK) rc = self.onStateUpdate(ec);
      if (rc != RTC_OK) {
        RTC_LOG(Warn, "%s: a cycle failed (code %d); the component is in ERROR until reset", instance_name.c_str(), rc);
        setState(LifeCycleState::Error);
        self.onAborting(ec);
      }
      return rc;
    }
    case LifeCycleState::Error:
      return self.onError(ec);
    default:
      return PRECONDITION_NOT_MET;
  }
}

// Ends in INACTIVE even when onDeactivated fails; the failure shows only in the returned code.
ReturnCode_t RTObject_impl::Impl::deactivate(UniqueId ec) {
  if (state() != LifeCycleState::Active) return PRECONDITION_NOT_MET;
  ReturnCode_t rc = self.onDeactivated(ec);
  setState(LifeCycleState::Inactive);
  return rc;
}

// Unlike deactivate, a failing callback holds the state: the component stays in ERROR and reset
// can be asked for again.
ReturnCode_t RTObject_impl::Impl::reset(UniqueId ec) {
  if (state() != LifeCycleState::Error) return PRECONDITION_NOT_MET;
  ReturnCode_t rc = self.onReset(ec);
  if (rc == RTC_OK) setState(LifeCycleState::Inactive);
  return rc;
}

ReturnCode_t RTObject_impl::Impl::shutdown(UniqueId ec) { return self.onShutdown(ec); }

// Accepts any state but CREATED and returns there whatever onFinalize says, so a second call is
// refused and the callback does not run twice in a row.
ReturnCode_t RTObject_impl::Impl::finalize() {
  if (state() == LifeCycleState::Created) return PRECONDITION_NOT_MET;
  ReturnCode_t rc = self.onFinalize();
  setState(LifeCycleState::Created);
  return rc;
}

}  // namespace RTC
