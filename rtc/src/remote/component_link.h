// What a component's servants share with the manager, and the one way
// they reach the component.
#ifndef RTC_SRC_COMPONENT_LINK_H
#define RTC_SRC_COMPONENT_LINK_H

#include <rtc/Manager.h>
#include <rtc/RTObject.h>

#include <omniORB4/CORBA.h>

#include <shared_mutex>
#include <type_traits>
#include <utility>

namespace RTC {

// Calls hold it shared; the manager takes it exclusively to cut the
// servants off before the component goes.
struct ComponentLink {
  std::shared_mutex mutex;
  RTObject_impl* component = nullptr;
  Manager* manager = nullptr;
};

// Runs use(component) under the link's lock while the component is there;
// OBJECT_NOT_EXIST once it is gone. What use returns is a value: nothing
// of the component may be held past the lock.
template <class Use>
auto withComponent(ComponentLink& link, Use&& use) {
  static_assert(!std::is_reference<decltype(use(std::declval<RTObject_impl&>()))>::value,
                "a reference into the component would outlive the lock");
  std::shared_lock<std::shared_mutex> lock(link.mutex);
  if (link.component == nullptr) throw CORBA::OBJECT_NOT_EXIST();
  return use(*link.component);
}

}  // namespace RTC

#endif
