// The client's inside: finding the one object a name means, and calling it
// with the broker's exceptions turned into Errors.
#ifndef RTC_CLIENT_SRC_CLIENT_IMPL_H
#define RTC_CLIENT_SRC_CLIENT_IMPL_H

#include <rtc/client/client.h>

#include "errors.h"
#include "naming.h"

#include <RTCRemote.hh>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace rtc_client {
namespace detail {

struct InstanceSpec {
  std::string host;  // empty: any host
  std::string name;
};

// "Waycalc0", "vm/Waycalc0" or "vm.host_cxt/Waycalc0.rtc"; throws
// BadAddress for anything else.
InstanceSpec parseInstance(const std::string& text);

// "2.5 s"
std::string seconds(double s);

}  // namespace detail

struct Client::Impl {
  explicit Impl(const Options& options);

  double timeout() const { return naming.options().call_timeout; }

  // Calls `f`, turning what the broker raises into an Error.
  template <class F>
  auto call(const std::string& action, const detail::Target& target, F f) -> decltype(f()) {
    try {
      return f();
    } catch (...) {
      detail::rethrowAsError(action, target, timeout());
    }
  }

  // Every name once: where two servers hold the same path, the first.
  std::vector<detail::Bound> walk();
  std::vector<detail::Bound> matching(const std::vector<detail::Bound>& all, const detail::InstanceSpec& spec,
                                      Entry::Kind kind);
  // The one name `text` means; NotFound or Ambiguous otherwise.
  detail::Bound find(const std::string& text, Entry::Kind kind);

  struct RemoteComponent {
    detail::Bound bound;
    detail::Target target;
    RTC::Remote::RTComponent_var ref;
  };
  RemoteComponent component(const std::string& text);
  // Runs `f` on the component, with its kept reference when the options
  // say so. A kept reference that fails is dropped and `f` runs once more
  // on the one bound now, unless that is the same object.
  template <class F>
  auto onComponent(const std::string& text, F f) -> decltype(f(std::declval<RemoteComponent&>())) {
    if (!naming.options().keep_references) {
      RemoteComponent c = component(text);
      return f(c);
    }
    auto it = held.find(text);
    if (it == held.end()) {
      RemoteComponent c = component(text);
      auto result = f(c);
      held[text] = std::move(c);
      return result;
    }
    try {
      return f(it->second);
    } catch (const Error&) {
      RemoteComponent old = std::move(it->second);
      held.erase(it);
      RemoteComponent c = component(text);
      if (c.ref->_is_equivalent(old.ref.in())) throw;
      auto result = f(c);
      held[text] = std::move(c);
      return result;
    }
  }

  struct RemoteManager {
    detail::Bound bound;
    detail::Target target;
    RTC::Remote::Manager_var ref;
  };
  // Empty `text`: the only manager bound.
  RemoteManager manager(const std::string& text);

  std::vector<PortInfo> ports(RemoteComponent& c);
  RTC::Remote::DataPort_ptr port(RemoteComponent& c, const PortInfo& info);

  // The object bound, as an interface of the layer.
  template <class T>
  typename T::_ptr_type resolveAs(const detail::Bound& bound, const char* kind) {
    CORBA::Object_var obj = call("cannot look up " + bound.entry.path, detail::nameServer(bound.entry.server),
                                 [&] { return naming.resolve(bound); });
    // Unchecked: a dead object then fails on its first real call, which says whose it is.
    typename T::_ptr_type ref = T::_unchecked_narrow(obj);
    if (CORBA::is_nil(ref)) throw Error(Error::Kind::NotFound, bound.entry.path + " is not a " + kind);
    detail::setTimeout(ref, timeout());
    return ref;
  }

  // Waits until `done` holds, polling; false at the deadline.
  template <class F>
  static bool waitFor(double limit, F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
    for (;;) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  detail::Naming naming;
  std::vector<std::string> warnings;
  std::map<std::string, RemoteComponent> held;  // by the caller's name
};

}  // namespace rtc_client

#endif
