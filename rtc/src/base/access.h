// The layer's own way to the state behind its public classes. Component
// code never sees this header; the public headers only name it a friend.
#ifndef RTC_SRC_ACCESS_H
#define RTC_SRC_ACCESS_H

#include <rtc/Manager.h>
#include <rtc/PortBase.h>
#include <rtc/RTObject.h>

namespace RTC {

struct Access {
  static Manager::Impl& impl(Manager& manager) { return *manager.impl_; }
  static RTObject_impl::Impl& impl(RTObject_impl& component) { return *component.impl_; }
  static OutPortBase::Connections& connections(OutPortBase& port) { return *port.connections_; }
  static void tie(InPortBase& port, CycleSignal& signal) { port.signal_ = &signal; }
  static RingFeed& feed(InPortBase& port) { return *port.feed_; }
  static std::shared_ptr<RingFeed> sharedFeed(InPortBase& port) { return port.feed_; }
  static bool unread(InPortBase& port) { return port.unread(); }
  static std::size_t room(InPortBase& port) { return port.room(); }
  static bool useQueue(InPortBase& port, std::size_t length) { return port.useQueue(length); }
};

inline Manager::Impl& implOf(Manager& manager) { return Access::impl(manager); }
inline RTObject_impl::Impl& implOf(RTObject_impl& component) { return Access::impl(component); }
inline OutPortBase::Connections& connectionsOf(OutPortBase& port) { return Access::connections(port); }

}  // namespace RTC

#endif
