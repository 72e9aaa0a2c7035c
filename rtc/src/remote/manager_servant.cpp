// The remote side of an rtc-manager: load modules, create components.
#include "base/access.h"
#include "remote/servants.h"

#include <rtc/detail/bounds.h>
#include <rtc/detail/faults.h>

#include "component/component_impl.h"
#include "manager/manager_impl.h"

namespace RTC {

namespace {

Remote::StringList toList(const std::vector<std::string>& words) {
  Remote::StringList list;
  list.length(static_cast<CORBA::ULong>(words.size()));
  // Assigning a const char* copies the string, so the list does not depend on words afterwards.
  for (CORBA::ULong i = 0; i < list.length(); ++i) list[i] = words[i].c_str();
  return list;
}

}  // namespace

// Component operations call this before they take the link's lock, so a planted fault is thrown
// even when the component is already gone.
void checkFault(const char* operation) {
  std::string reason;
  if (faults::fire(operation, reason)) throw failure(std::string(operation) + " failed: " + reason);
}

void ManagerServant::activate(PortableServer::POA_ptr poa) {
  oid_ = poa->activate_object(this);
  CORBA::Object_var obj = poa->id_to_reference(oid_.in());
  ref_ = Remote::Manager::_narrow(obj.in());
  // The POA now holds its own reference; dropping the one from construction leaves the servant's
  // life to it.
  _remove_ref();
}

void ManagerServant::deactivate(PortableServer::POA_ptr poa) {
  try {
    poa->deactivate_object(oid_.in());
  } catch (const CORBA::Exception&) {
  }
}

void ManagerServant::load_module(const char* path, const char* initfunc) {
  std::string error;
  if (!implOf(manager_).loadModule(path, initfunc, error)) throw Remote::Failure(error.c_str());
}

Remote::RTComponent_ptr ManagerServant::create_component(const char* type_name) {
  // An overlong name is refused here, before the manager looks for a factory.
  if (const std::string why = bounds::tooLong("the type name", type_name); !why.empty())
    throw Remote::Failure(("cannot create a component: " + why).c_str());
  std::string error;
  CORBA::Object_var object;
  if (implOf(manager_).create(type_name, error, &object) == nullptr) throw Remote::Failure(error.c_str());
  if (CORBA::is_nil(object.in())) throw Remote::Failure("the component has no remote side");
  // _narrow returns a new reference, which passes to the caller, while the _var releases the one
  // that create() stored.
  return Remote::RTComponent::_narrow(object.in());
}

Remote::StringList* ManagerServant::get_factory_types() {
  return new Remote::StringList(toList(implOf(manager_).factoryTypes()));
}

Remote::StringList* ManagerServant::get_modules() {
  // The modules are read straight from the manager's state, so its mutex is held until they are
  // copied.
  std::lock_guard<std::mutex> lock(implOf(manager_).mutex);
  return new Remote::StringList(toList(implOf(manager_).modules));
}

Remote::ComponentList* ManagerServant::get_components() {
  RTC::Manager::Impl& impl = implOf(manager_);
  std::lock_guard<std::mutex> lock(impl.mutex);
  Remote::ComponentList_var list = new Remote::ComponentList;
  for (const auto& running : impl.components) {
    // Finished components and those without a servant are left out, so the list grows one by one
    // instead of being sized up front: of three components with one finished, two are returned.
    if (running->finished || running->servant == nullptr) continue;
    CORBA::ULong n = list->length();
    list->length(n + 1);
    // ref() duplicates the reference, and the list owns that duplicate.
    list[n] = running->servant->ref();
  }
  return list._retn();
}

void ManagerServant::shutdown() { manager_.shutdown(); }

}  // namespace RTC
