// Creating a component: construct, name, bind, initialise, start its
// execution context.
#include "access.h"
#include "component_impl.h"
#include "exec_context.h"
#include "log.h"
#include "manager_impl.h"
#include "naming.h"
#include "servants.h"

#include <rtc/Faults.h>

#include <climits>
#include <cstdlib>

namespace RTC {

namespace {

// Builds one component of a registered type and undoes the work if a step fails. Under the
// manager's mutex it first notes the running components, then constructs the new one, gives it a
// servant in the broker, a name, its initialisation and an execution context, and last adds it to
// the running list. In a local manager there is no servant and no context. Failures after
// construction go through discard, which relies on running to tell how far the work got.
int maxInstances(const Properties& profile) {
  std::string text = profile.getProperty("max_instance");
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // Empty text, trailing characters as in 5x, zero and negative numbers all mean 1000.
  if (text.empty() || *end != '\0' || value <= 0) return 1000;
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

}  // namespace

RtcBase* Manager::Impl::create(const std::string& type_name, std::string& error) {
  std::string what = "cannot create " + (type_name.empty() ? std::string("a component") : type_name);
  if (!activated && !local) {
    error = what + ": the manager is not active yet (activateManager)";
    return nullptr;
  }
  std::string reason;
  if (faults::fire("create", reason)) {
    error = what + ": " + reason;
    return nullptr;
  }
  const Factory* factory = findFactory(type_name);
  if (factory == nullptr) {
    std::string known;
    for (const auto& type : factoryTypes()) known += (known.empty() ? "" : ", ") + type;
    error = what + ": no such component type (registered: " + (known.empty() ? "none" : known) + ")";
    return nullptr;
  }
  // Read from the profile because findFactory also accepts a type_name, while instance names are
  // built on the implementation_id.
  const std::string type = factory->profile.getProperty("implementation_id");
  int limit = maxInstances(factory->profile);
  int in_process = 0;
  std::vector<std::string> names_here;
  {
    // Held only for this look: the create function below is handed the manager and may call it,
    // and findFactory and registerFactory take the same mutex.
    std::lock_guard<std::mutex> lock(mutex);
    if (shutting_down) {
      error = what + ": the manager is shutting down";
      return nullptr;
    }
    for (const auto& running : components) {
      if (running->factory == factory) ++in_process;
      names_here.push_back(running->instance_name);
    }
  }
  if (in_process >= limit) {
    error = what + ": max_instance " + std::to_string(limit) + " reached in this process";
    return nullptr;
  }

  RtcBase* component = factory->create(&self);
  if (component == nullptr) {
    error = what + ": its create function returned nothing";
    return nullptr;
  }
  RTObject_impl::Impl& impl = implOf(*component);
  impl.profile = factory->profile;

  std::unique_ptr<Running> running(new Running);
  running->component = component;
  running->factory = factory;
  // The name goes first, while the servant can still give its reference, then the servant, then
  // the component it serves. Returns null so that a failing step can return it directly.
  auto discard = [&](const std::string& message) {
    error = what + ": " + message;
    if (running->servant != nullptr) {
      if (running->bound && naming) {
        Remote::RTComponent_var ref = running->servant->ref();
        naming->unbind(running->instance_name, "rtc", ref.in());
      }
      running->servant->deactivate(poa.in());
    }
    factory->destroy(component);
    return nullptr;
  };

  std::shared_ptr<ComponentLink> link;
  if (!local) {
    link = std::make_shared<ComponentLink>();
    link->component = component;
    link->manager = &self;
    running->servant = new ComponentServant(link, *component);
    impl.servant = running->servant;
    try {
      running->servant->activate(poa.in());
    } catch (const CORBA::Exception& e) {
      // With both pointers cleared, discard neither unbinds nor deactivates an object that was not
      // activated.
      running->servant->_remove_ref();
      running->servant = nullptr;
      impl.servant = nullptr;
      return discard(std::string("the broker refused its object (") + e._name() + ")");
    }
  }
  if (naming) {
    if (faults::fire("bind", reason)) return discard("the naming service refused the name: " + reason);
    Remote::RTComponent_var ref = running->servant->ref();
    running->instance_name = naming->bindNumbered(type, "rtc", ref.in(), limit, reason);
    if (running->instance_name.empty()) return discard(reason);
    // Set only now, so discard does not unbind a name that was not taken.
    running->bound = true;
  } else {
    // Without naming the numbers are this process's own.
    for (int number = 0; running->instance_name.empty(); ++number) {
      // With Foo0 and Foo2 running, 0 is taken and 1 is free, so the new one is Foo1.
      std::string name = type + std::to_string(number);
      bool taken = false;
      for (const auto& here : names_here) taken = taken || here == name;
      if (!taken) running->instance_name = name;
    }
  }
  // Callers that found the name may already be in the servant; they read
  // these under the link's lock.
  auto set_up = [&](auto&& write) {
    // A local manager has no link, and no calls come in through the broker to guard against.
    if (!link) return write();
    std::unique_lock<std::shared_mutex> lock(link->mutex);
    write();
  };
  set_up([&] { impl.instance_name = running->instance_name; });

  ReturnCode_t rc = impl.initialize();
  if (rc != RTC_OK)
    return discard("onInitialize of " + running->instance_name + " failed (code " + std::to_string(rc) + ")");

  if (!local) {
    running->context.reset(
        new ExecutionContext(*component, config.layer.rate, 0, [this, component] { componentFinished(component); }));
    set_up([&] { impl.context = running->context.get(); });
    running->context->start();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    // running is empty after the move, so the log line below takes the name from impl.
    components.push_back(std::move(running));
    ++ever_created;
  }
  changed.notify_all();
  RTC_LOG(Info, "created %s", impl.instance_name.c_str());
  return component;
}

}  // namespace RTC
