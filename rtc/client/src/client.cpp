/*
 * Carries out a caller's requests on remote components and managers found by name through the name
 * servers. A typical method asks the shared impl_ for the one object a name means, then makes the
 * remote call through impl_->call, which turns broker exceptions into Error with the action and
 * target in its text. Listing, counting and clean-up start from a walk of the bound names instead.
 * Walks rewrite impl_->warnings, so warnings() describes the latest one. Methods that wait poll or
 * repeat bounded remote calls until a deadline, then throw TimedOut or the last reason seen.
 */
#include <rtc/client/client.h>

#include "client_impl.h"
#include "convert.h"

#include <rtc/detail/bounds.h>
#include <rtc/Config.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace rtc_client {

using detail::Bound;
using detail::seconds;

// The comma added to the end flushes the last item, so no extra push is needed after the loop.
// Empty items are dropped: "a, b" gives a at the comma, nothing at the space, then b at the added
// comma. An empty list gives an empty vector.
std::vector<std::string> splitServers(const std::string& list) {
  std::vector<std::string> out;
  std::string item;
  for (char c : list + ",") {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!item.empty()) out.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  return out;
}
std::vector<std::string> defaultServers() {
  return splitServers(RTC::config::defaults().getProperty("corba.nameservers"));
}

Client::Client(Options options) : impl_(std::make_unique<Impl>(options)) {}

// A delegating constructor needs its argument as one expression, hence the lambda called on the
// spot. Options other than the servers keep their defaults.
Client::Client(const std::vector<std::string>& nameservers)
    : Client([&] {
        Options o;
        o.nameservers = nameservers;
        return o;
      }()) {}

// Defined here, where Impl is a complete type, because unique_ptr cannot delete an incomplete one.
Client::~Client() = default;

// The reference lasts as long as the client, but its contents are replaced by the next walk; copy
// them to keep them.
const std::vector<std::string>& Client::warnings() const { return impl_->warnings; }

namespace {
// Most of an entry's cost is waiting for two answers, the name server's
// and its object's: this many look at entries side by side.
const std::size_t kListWorkers = 8;

// Calls each(i) for every i below count, from up to `workers` threads; the
// first exception stops the rest and is thrown here once all have ended.
void forEachAtOnce(std::size_t count, std::size_t workers, const std::function<void(std::size_t)>& each) {
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::exception_ptr failure;
  const auto work = [&] {
    // The atomic increment hands each index to one thread only, so each(i) may write to slot i of
    // a shared vector without a lock.
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        each(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
        // Moving the counter to the end makes the other threads stop after the item they are on.
        next = count;
      }
    }
  };
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread works too: 3 items and 8 workers give 2 helpers, and no
  // items give none.
  for (std::size_t t = 1; t < std::min(workers, count); ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads: fewer helpers
    }
  }
  work();
  // The threads use locals of this function by reference, and destroying a joinable thread ends
  // the process, so the joins must come before the rethrow.
  for (auto& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}
}  // namespace

// Counts distinct paths without resolving them here, so an entry that list() would leave out for
// failing to resolve still counts.
std::size_t Client::countBound() { return impl_->walk().size(); }

std::vector<Entry> Client::list() {
  const std::vector<Bound> all = impl_->walk();
  // One slot per entry, filled by index from the worker threads. A slot left empty marks an entry
  // that could not be resolved and is skipped when the results are gathered.
  std::vector<std::optional<Entry>> found(all.size());
  forEachAtOnce(all.size(), kListWorkers, [&](std::size_t i) {
    Entry e = all[i].entry;
    CORBA::Object_var obj;
    try {
      obj = impl_->naming.resolve(all[i]);
    } catch (const CORBA::Exception&) {
      // Gone from the context since the walk: nothing to show.
      return;
    }
    if (e.kind == Entry::Kind::Component) {
      // Unchecked, so the narrowing itself asks nothing of the object; the state call inside the
      // probe is what reaches it.
      RTC::Remote::RTComponent_var c = RTC::Remote::RTComponent::_unchecked_narrow(obj);
      e.state = impl_->naming.probe(c, [&] { return detail::toState(c->get_state()); });
    } else {
      e.state = impl_->naming.probe(obj);
    }
    found[i] = e;
  });
  std::vector<Entry> out;
  for (auto& e : found)
    if (e) out.push_back(*e);
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  return out;
}

// Goes through onComponent, so a kept reference may be reused. The inner call matters for that: it
// raises Error, which is what makes onComponent drop a stale reference and look the name up again.
ComponentInfo Client::profile(const std::string& instance) {
  return impl_->onComponent(instance, [&](Impl::RemoteComponent& c) {
    RTC::Remote::ComponentProfile_var p =
        impl_->call("cannot read the profile of " + instance, c.target, [&] { return c.ref->get_profile(); });
    return detail::toComponent(p.in(), c.bound.entry.path);
  });
}

// Looks the name up afresh on each call, even when the options keep references.
State Client::state(const std::string& instance) {
  auto c = impl_->component(instance);
  return impl_->call("cannot read the state of " + instance, c.target,
                     [&] { return detail::toState(c.ref->get_state()); });
}

void Client::waitForComponent(const std::string& instance, double timeout) {
  // Parsed once before the polling, so a malformed name fails at once instead of being retried
  // until the timeout.
  const detail::InstanceSpec spec = detail::parseInstance(instance);
  std::string last;
  Error::Kind kind = Error::Kind::NotFound;
  const bool up = Impl::waitFor(timeout, [&] {
    try {
      for (auto& b : impl_->matching(impl_->walk(), spec, Entry::Kind::Component)) {
        CORBA::Object_var obj = impl_->naming.resolve(b);
        // Several hosts may hold the name; one that answers is enough, so there is no Ambiguous
        // error here. Any other probe result is remembered as the reason to report if time runs
        // out.
        if (impl_->naming.probe(obj) == State::Inactive) return true;
        last = instance + " is bound as " + b.entry.path + " but does not answer";
        kind = Error::Kind::NotFound;
      }
    } catch (const Error& e) {
      // An Error during a poll is kept, not thrown: the name server itself may still be starting.
      // Its text and kind are used only if the deadline passes.
      last = e.what();
      kind = e.kind();
    } catch (const CORBA::Exception&) {
      // The entry went away between the walk and the look-up: try again.
    }
    return false;
  });
  if (up) return;
  throw Error(kind, instance + " did not appear in " + impl_->naming.where() + " within " + seconds(timeout) +
                        (last.empty() ? std::string(": has its program started?") : ": " + last));
}
void Client::activate(const std::string& instance) {
  auto c = impl_->component(instance);
  impl_->call("cannot activate " + instance, c.target, [&] { c.ref->activate(); });
}

// With wait at zero or below, returns once the request is made, without checking the state.
// Otherwise it returns when INACTIVE is reached or throws TimedOut naming the current state.
void Client::deactivate(const std::string& instance, double wait,
                        std::function<void(const std::string& state)> waiting) {
  auto c = impl_->component(instance);
  impl_->call("cannot deactivate " + instance, c.target, [&] { c.ref->deactivate(); });
  if (wait <= 0) return;
  // A component waits at most a minute per call: longer waits ask again
  // until the time is used up. The first second is a call of its own when
  // someone is to be told of a longer wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
  bool reached = false, first = true;
  for (double left = wait; !reached && left > 0;
       left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count()) {
    if (!first && waiting) {
      waiting(stateName(impl_->call("cannot read the state of " + instance, c.target,
                                    [&] { return detail::toState(c.ref->get_state()); })));
      // Cleared so that the caller is told only once, however many slices follow.
      waiting = nullptr;
    }
    // With a callback and a wait of 2.5, the first slice is 1 second; the callback then runs, and
    // the next slice is about 1.5. Without a callback the first slice is already the full 2.5.
    const double slice = std::min(left, first && waiting ? 1.0 : RTC::bounds::kMaxWaitSeconds);
    first = false;
    // The remote call blocks for up to the slice, so the broker's limit must be longer, or a
    // normal wait would be reported as a failed call.
    detail::setTimeout(c.ref, slice + impl_->timeout());
    reached = impl_->call("cannot wait for " + instance + " to become INACTIVE", c.target,
                          [&] { return c.ref->wait_for_state(RTC::Remote::INACTIVE, slice); });
  }
  // Back to the ordinary limit before the state is read for the error text.
  detail::setTimeout(c.ref, impl_->timeout());
  if (reached) return;
  const State now = impl_->call("cannot read the state of " + instance, c.target,
                                [&] { return detail::toState(c.ref->get_state()); });
  throw Error(Error::Kind::TimedOut, instance + " is still " + stateName(now) + " after " + seconds(wait) +
                                         ": its running cycle has not ended (it may sleep or block in onExecute)");
}

void Client::reset(const std::string& instance) {
  auto c = impl_->component(instance);
  impl_->call("cannot reset " + instance, c.target, [&] { c.ref->reset(); });
}

// Success is judged by the path leaving the name service, not by the call returning. An exception
// from a walk ends the wait here, unlike in waitForComponent.
void Client::exit(const std::string& instance, double wait) {
  auto c = impl_->component(instance);
  impl_->call("cannot make " + instance + " exit", c.target, [&] { c.ref->exit(); });
  if (wait <= 0) return;
  const std::string path = c.bound.entry.path;
  const bool gone = Impl::waitFor(wait, [&] {
    for (const auto& b : impl_->walk())
      if (b.entry.path == path) return false;
    return true;
  });
  if (!gone)
    throw Error(Error::Kind::TimedOut, instance + " is still bound as " + path + " " + seconds(wait) +
                                           " after it was asked to exit: its running cycle has not ended");
}

double Client::measuredRate(const std::string& instance) {
  auto c = impl_->component(instance);
  return impl_->call("cannot read the measured rate of " + instance, c.target,
                     [&] { return c.ref->get_measured_rate(); });
}

double Client::rate(const std::string& instance) {
  auto c = impl_->component(instance);
  return impl_->call("cannot read the rate of " + instance, c.target, [&] { return c.ref->get_rate(); });
}

void Client::setRate(const std::string& instance, double hz) {
  auto c = impl_->component(instance);
  impl_->call("cannot set the rate of " + instance, c.target, [&] { c.ref->set_rate(hz); });
}

// Removes the entries whose objects probe as Dead and returns their paths. It uses the raw walk,
// not Impl::walk, because that one hides a path repeated on a second server, where the entry may
// be dead as well; hence the warnings are cleared by hand.
std::vector<std::string> Client::clean() {
  impl_->warnings.clear();
  std::vector<std::string> removed;
  const bool several = impl_->naming.options().nameservers.size() > 1;
  for (const auto& b : impl_->naming.walk(impl_->warnings)) {
    CORBA::Object_var obj;
    try {
      obj = impl_->naming.resolve(b);
    } catch (const CORBA::Exception&) {
      // An entry that cannot be resolved is left bound, since nothing shows that its object is
      // dead.
      continue;
    }
    if (impl_->naming.probe(obj) != State::Dead) continue;
    impl_->naming.unbind(b);
    // With several servers the same path can be removed twice, so the server's name tells the two
    // apart.
    removed.push_back(several ? b.entry.path + " (" + b.entry.server + ")" : b.entry.path);
  }
  return removed;
}

// An empty manager name means the only one bound, as in create and factoryTypes.
void Client::load(const std::string& manager, const std::string& path, const std::string& initfunc) {
  auto m = impl_->manager(manager);
  impl_->call("cannot load " + path + " into " + m.target.what, m.target,
              [&] { m.ref->load_module(path.c_str(), initfunc.c_str()); });
}

std::string Client::create(const std::string& manager, const std::string& type) {
  auto m = impl_->manager(manager);
  const std::string action = "cannot create a " + type + " on " + m.target.what;
  // The new reference did not come through resolveAs, so its call timeout has to be set here
  // before it is used.
  RTC::Remote::RTComponent_var c = impl_->call(action, m.target, [&] { return m.ref->create_component(type.c_str()); });
  detail::setTimeout(c, impl_->timeout());
  // The manager returns only a reference; the instance name is read from the new component's
  // profile.
  RTC::Remote::ComponentProfile_var p = impl_->call(action, m.target, [&] { return c->get_profile(); });
  return p->instance_name.in();
}

std::vector<std::string> Client::factoryTypes(const std::string& manager) {
  auto m = impl_->manager(manager);
  RTC::Remote::StringList_var types =
      impl_->call("cannot read the types of " + m.target.what, m.target, [&] { return m.ref->get_factory_types(); });
  std::vector<std::string> out;
  // Copied into std::string because the remote list is released on return.
  for (CORBA::ULong i = 0; i < types->length(); ++i) out.push_back(types[i].in());
  return out;
}

}  // namespace rtc_client
