// Creating a component, step by step: take a place under max_instance,
// construct, make its object, name and bind it, initialise, and start its
// execution context. A step that fails undoes the ones before it.
#include "base/access.h"
#include "component/component_impl.h"
#include "component/exec_context.h"
#include "component/port_keys.h"
#include "base/log.h"
#include "manager/manager_impl.h"
#include "naming/naming.h"
#include "remote/servants.h"

#include <rtc/detail/faults.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace RTC {

namespace {

using Impl = Manager::Impl;
using Factory = Manager::Impl::Factory;
using Running = Manager::Impl::Running;

int maxInstances(const Properties& profile) {
  std::string text = profile.getProperty("max_instance");
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value <= 0) return 1000;
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// The factory of type_name, if the manager may create one now.
const Factory* creatableFactory(Impl& m, const std::string& type_name, std::string& why) {
  if (!m.activated && !m.local) {
    why = "the manager is not active yet (activateManager)";
    return nullptr;
  }
  if (faults::fire("create", why)) return nullptr;
  const Factory* factory = m.findFactory(type_name);
  if (factory == nullptr) {
    std::string known;
    for (const auto& type : m.factoryTypes()) known += (known.empty() ? "" : ", ") + type;
    why = "no such component type (registered: " + (known.empty() ? "none" : known) + ")";
  }
  return factory;
}

// Takes a place among the components in the same step as the max_instance
// check, so that two creations at once cannot both take the last place.
// Without naming the instance name, the process's own, is taken here too.
std::unique_ptr<Running> reserve(Impl& m, const Factory& factory, std::string& why) {
  std::unique_ptr<Running> running(new Running);
  running->factory = &factory;
  const std::string type = factory.profile.getProperty("implementation_id");
  const int limit = maxInstances(factory.profile);
  std::lock_guard<std::mutex> lock(m.mutex);
  if (m.shutting_down) {
    why = "the manager is shutting down";
    return nullptr;
  }
  std::vector<const Running*> here(m.creating.begin(), m.creating.end());
  for (const auto& other : m.components) here.push_back(other.get());
  if (std::count_if(here.begin(), here.end(), [&](const Running* r) { return r->factory == &factory; }) >= limit) {
    why = "max_instance " + std::to_string(limit) + " reached in this process";
    return nullptr;
  }
  if (!m.naming) {
    for (int number = 0; running->instance_name.empty(); ++number) {
      std::string name = type + std::to_string(number);
      if (std::none_of(here.begin(), here.end(), [&](const Running* r) { return r->instance_name == name; }))
        running->instance_name = name;
    }
  }
  m.creating.push_back(running.get());
  return running;
}

// Component fields that calls through its object read under the link's lock.
template <class Write>
void setUnderLink(Running& running, Write&& write) {
  if (!running.link) return write();
  std::unique_lock<std::shared_mutex> lock(running.link->mutex);
  write();
}

bool construct(Impl& m, Running& running, std::string& why) {
  running.component = running.factory->create(&m.self);
  if (running.component == nullptr) {
    why = "its create function returned nothing";
    return false;
  }
  implOf(*running.component).profile = running.factory->profile;
  return true;
}

// The component's object and its ports' objects in the broker.
bool makeServant(Impl& m, Running& running, std::string& why) {
  if (m.local) return true;
  running.link = std::make_shared<ComponentLink>();
  running.link->component = running.component;
  running.link->manager = &m.self;
  running.servant = new ComponentServant(running.link, *running.component);
  implOf(*running.component).servant = running.servant;
  try {
    running.servant->activate(m.poa.in());
  } catch (const CORBA::Exception& e) {
    running.servant->_remove_ref();
    running.servant = nullptr;
    implOf(*running.component).servant = nullptr;
    why = std::string("the broker refused its object (") + e._name() + ")";
    return false;
  }
  return true;
}

// The lowest free instance number, bound in the naming service.
bool bindName(Impl& m, Running& running, std::string& why) {
  if (m.naming) {
    std::string reason;
    if (faults::fire("bind", reason)) {
      why = "the naming service refused the name: " + reason;
      return false;
    }
    const std::string type = running.factory->profile.getProperty("implementation_id");
    Remote::RTComponent_var ref = running.servant->ref();
    running.instance_name = m.naming->bindNumbered(type, "rtc", ref.in(), maxInstances(running.factory->profile), why);
    if (running.instance_name.empty()) {
      m.naming_unanswered = m.naming->unanswered();
      return false;
    }
    running.bound = true;
  }
  setUnderLink(running, [&] { implOf(*running.component).instance_name = running.instance_name; });
  return true;
}

bool initialize(Running& running, std::string& why) {
  ReturnCode_t rc = implOf(*running.component).initialize();
  if (rc == RTC_OK) return true;
  why = "onInitialize of " + running.instance_name + " failed (code " + std::to_string(rc) + ")";
  return false;
}

bool applyKeys(Impl& m, Running& running, std::string& why) {
  if (applyPortKeys(*running.component, m.config.layer, running.wait_on, why)) return true;
  implOf(*running.component).finalize();  // it was initialised
  return false;
}

// Undoes the steps taken; the place goes last, so the name is free by then.
void discard(Impl& m, std::unique_ptr<Running> running) {
  if (running->servant != nullptr) {
    if (running->bound && m.naming) {
      Remote::RTComponent_var ref = running->servant->ref();
      m.naming->unbind(running->instance_name, "rtc", ref.in());
    }
    running->servant->deactivate(m.poa.in());
  }
  if (running->component != nullptr) running->factory->destroy(running->component);
  std::lock_guard<std::mutex> lock(m.mutex);
  m.creating.erase(std::find(m.creating.begin(), m.creating.end(), running.get()));
}

// Moves the component from its place into the running ones and starts its
// context there, under the lock, so that a component ending at once is
// found by the run loop. One created while shutting down ends with the rest.
void admit(Impl& m, std::unique_ptr<Running> running) {
  RtcBase* component = running->component;
  if (!m.local) {
    running->context.reset(new ExecutionContext(
        *component, m.config.layer.rate, 0, [&m, component] { m.componentFinished(component); },
        [&m] {
          // Under the lock, so the run loop cannot miss it between its look and its wait.
          { std::lock_guard<std::mutex> lock(m.mutex); }
          m.changed.notify_all();
        }));
    if (m.config.layer.data_driven) running->context->waitOn(running->wait_on);
    setUnderLink(*running, [&] { implOf(*component).context = running->context.get(); });
    running->context->hookExit();
  }
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    m.creating.erase(std::find(m.creating.begin(), m.creating.end(), running.get()));
    if (running->context) running->context->start();
    if (m.shutting_down) m.stopRunning(*running);
    m.components.push_back(std::move(running));
    ++m.ever_created;
  }
  m.changed.notify_all();
}

}  // namespace

RtcBase* Manager::Impl::create(const std::string& type_name, std::string& error, CORBA::Object_var* object) {
  std::string why;
  const Factory* factory = creatableFactory(*this, type_name, why);
  std::unique_ptr<Running> running;
  if (factory != nullptr) running = reserve(*this, *factory, why);
  bool made = running && construct(*this, *running, why) && makeServant(*this, *running, why) &&
              bindName(*this, *running, why) && initialize(*running, why) && applyKeys(*this, *running, why);
  if (!made) {
    error = "cannot create " + (type_name.empty() ? std::string("a component") : type_name) + ": " + why;
    if (running) discard(*this, std::move(running));
    return nullptr;
  }
  RtcBase* component = running->component;
  const std::string name = running->instance_name;
  if (object != nullptr && running->servant != nullptr) *object = running->servant->ref();
  admit(*this, std::move(running));
  RTC_LOG(Info, "created %s", name.c_str());
  return component;
}

}  // namespace RTC
