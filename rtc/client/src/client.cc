/*
 * Implements the client as short-lived conversations with remote objects: nearly every operation
 * walks the name servers afresh, picks the one entry that fits the name given, turns it into a
 * reference with a time-out, and makes its calls through a wrapper that converts broker exceptions
 * into Error. Port operations first read the owner's profile and then ask the owner for the port's
 * reference by index. The naming access and the warnings are the state shared between calls, and a
 * new walk replaces the warnings.
 */
#include <rtc/client/client.h>

#include "convert.h"
#include "errors.h"
#include "naming.h"

#include <RTCRemote.hh>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

namespace rtc_client {

using detail::Bound;
using detail::Target;

namespace {

using Clock = std::chrono::steady_clock;

// Uses %g so that whole numbers stay short in messages: 10.0 gives "10 s" and 0.5 gives "0.5 s".
std::string seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", s);
  return text;
}

// What a user's name asks for, before any lookup. matching() compares it with the bound entries.
struct InstanceSpec {
  std::string host;  // empty: any host
  std::string name;
};

// "Waycalc0", "vm/Waycalc0" or "vm.host_cxt/Waycalc0.rtc".
InstanceSpec parseInstance(const std::string& text) {
  // Removes the suffix only from a longer string, so a name that is nothing but ".rtc" stays as it
  // is instead of becoming empty.
  auto strip = [](std::string s, const std::string& suffix) {
    if (s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
      s.erase(s.size() - suffix.size());
    return s;
  };
  InstanceSpec spec;
  const auto slash = text.find('/');
  // Splits at the first slash, so "vm.host_cxt/Waycalc0.rtc" gives host "vm" and name "Waycalc0",
  // and a path shown by list() can be used as a name. A second slash stays in the name and is
  // refused below, as is an empty part on either side.
  spec.name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (slash != std::string::npos) spec.host = strip(text.substr(0, slash), ".host_cxt");
  spec.name = strip(strip(spec.name, ".rtc"), ".mgr");
  if (spec.name.empty() || spec.name.find('/') != std::string::npos ||
      (slash != std::string::npos && spec.host.empty()))
    throw Error(Error::Kind::BadAddress, "cannot read the name \"" + text +
                                             "\": write an instance as Instance or host/Instance (e.g. Waycalc0)");
  return spec;
}

const char* kindWord(Entry::Kind kind) { return kind == Entry::Kind::Manager ? "manager" : "component"; }

}  // namespace

std::vector<std::string> splitServers(const std::string& list) {
  std::vector<std::string> out;
  std::string item;
  // The added comma closes the last item, which would otherwise be lost. Blanks and tabs separate
  // items too, and a run of separators yields nothing because empty items are skipped.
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

// Holds what the public methods share: lookup by name, typed references with time-outs, error
// conversion and polling. References obtained here live only as long as the call that asked for
// them.
struct Client::Impl {
  explicit Impl(const Options& options) : naming(initOrb(), options) {}

  static CORBA::ORB_ptr initOrb() {
    int argc = 0;
    return CORBA::ORB_init(argc, nullptr);
  }

  double timeout() const { return naming.options().call_timeout; }

  // Calls `f`, turning what the broker raises into an Error.
  template <class F>
  auto call(const std::string& action, const Target& target, F f) -> decltype(f()) {
    // The conversion has to run inside the handler, while the exception is still current, because
    // it is not passed as an argument. The return type follows f, so the same wrapper serves calls
    // that return nothing.
    try {
      return f();
    } catch (...) {
      detail::rethrowAsError(action, target, timeout());
    }
  }

  // Every name once: where two servers hold the same path, the first.
  std::vector<Bound> walk() {
    // Starts the warnings anew, so they do not pile up over a polling loop that walks many times.
    warnings.clear();
    std::vector<Bound> all = naming.walk(warnings);
    std::vector<Bound> out;
    std::set<std::string> seen;
    for (auto& b : all)
      if (seen.insert(b.entry.path).second) out.push_back(b);
    return out;
  }

  // An empty host in the spec fits every host, so the result may hold several entries. No object
  // is asked, so an entry whose process has died counts as well.
  std::vector<Bound> matching(const std::vector<Bound>& all, const InstanceSpec& spec, Entry::Kind kind) {
    std::vector<Bound> out;
    for (const auto& b : all)
      if (b.entry.kind == kind && b.entry.name == spec.name && (spec.host.empty() || b.entry.host == spec.host))
        out.push_back(b);
    return out;
  }

  // Insists on exactly one match, so that a command never reaches a component picked by chance
  // among hosts. The whole walk is kept in order to list the names that are bound when none fits.
  Bound find(const std::string& text, Entry::Kind kind) {
    const InstanceSpec spec = parseInstance(text);
    const std::vector<Bound> all = walk();
    const std::vector<Bound> found = matching(all, spec, kind);
    if (found.size() == 1) return found[0];
    if (found.empty()) {
      std::string known;
      for (const auto& b : all)
        if (b.entry.kind == kind) known += (known.empty() ? "" : ", ") + b.entry.host + "/" + b.entry.name;
      throw Error(Error::Kind::NotFound,
                  std::string("no ") + kindWord(kind) + " named " + text + " in " + naming.where() +
                      (known.empty() ? std::string(" (none is bound)") : " (bound: " + known + ")") +
                      (kind == Entry::Kind::Manager ? ": is rtc-manager running?" : ": see rtc-ctl ls"));
    }
    std::string paths;
    for (const auto& b : found) paths += (paths.empty() ? "" : ", ") + b.entry.path;
    throw Error(Error::Kind::Ambiguous, text + " is bound on several hosts (" + paths +
                                            "): name it as host/" + spec.name);
  }

  // The object bound, as an interface of the layer.
  template <class T>
  typename T::_ptr_type resolveAs(const Bound& bound, const char* kind) {
    // The reference returned belongs to the caller, and both callers put it into a _var at once.
    CORBA::Object_var obj = call("cannot look up " + bound.entry.path, detail::nameServer(bound.entry.server),
                                 [&] { return naming.resolve(bound); });
    // Unchecked: a dead object then fails on its first real call, which says whose it is.
    typename T::_ptr_type ref = T::_unchecked_narrow(obj);
    // A reference that is not nil does not prove that the object is a T, since the unchecked
    // narrow asks nothing.
    if (CORBA::is_nil(ref)) throw Error(Error::Kind::NotFound, bound.entry.path + " is not a " + kind);
    detail::setTimeout(ref, timeout());
    return ref;
  }

  // A component found by name: its entry, the description used in error messages, and the
  // reference that calls go through.
  struct RemoteComponent {
    Bound bound;
    Target target;
    RTC::Remote::Component_var ref;
  };

  RemoteComponent component(const std::string& text) {
    RemoteComponent c;
    c.bound = find(text, Entry::Kind::Component);
    c.target = detail::component(c.bound.entry.name, c.bound.entry.path);
    c.ref = resolveAs<RTC::Remote::Component>(c.bound, "component");
    return c;
  }

  struct RemoteManager {
    Bound bound;
    Target target;
    RTC::Remote::Manager_var ref;
  };

  // An empty name stands for the only manager bound. walk() has already dropped repeated paths, so
  // a manager found under the same path in two name servers counts once and is not ambiguous.
  RemoteManager manager(const std::string& text) {
    RemoteManager m;
    if (text.empty()) {
      std::vector<Bound> managers;
      for (const auto& b : walk())
        if (b.entry.kind == Entry::Kind::Manager) managers.push_back(b);
      if (managers.empty())
        throw Error(Error::Kind::NotFound, "no manager is bound in " + naming.where() + ": start rtc-manager first");
      if (managers.size() > 1) {
        std::string names;
        for (const auto& b : managers) names += (names.empty() ? "" : ", ") + b.entry.host + "/" + b.entry.name;
        throw Error(Error::Kind::Ambiguous, "several managers are bound (" + names + "): choose one with --manager");
      }
      m.bound = managers[0];
    } else {
      m.bound = find(text, Entry::Kind::Manager);
    }
    m.target = detail::manager(m.bound.entry.name, m.bound.entry.path);
    m.ref = resolveAs<RTC::Remote::Manager>(m.bound, "manager");
    return m;
  }

  // Ports are not asked one by one: the whole profile is read in one remote call and its port list
  // taken, including the index that port() needs.
  std::vector<PortInfo> ports(RemoteComponent& c) {
    RTC::Remote::ComponentProfile_var p =
        call("cannot read the ports of " + c.bound.entry.name, c.target, [&] { return c.ref->get_profile(); });
    return detail::toComponent(p.in(), c.bound.entry.path).ports;
  }

  // The caller owns the returned reference. The time-out is set here because this is a new
  // reference, separate from the component's, on which it was set before.
  RTC::Remote::DataPort_ptr port(RemoteComponent& c, const PortInfo& info) {
    RTC::Remote::DataPort_ptr p = call("cannot reach the port " + describePort(info), c.target,
                                       [&] { return c.ref->get_port(info.index); });
    detail::setTimeout(p, timeout());
    return p;
  }

  // Waits until `done` holds, polling; false at the deadline.
  template <class F>
  static bool waitFor(double limit, F done) {
    // The condition is tested before the deadline, so even a limit of 0 tests it once. With a
    // limit of 0.12 s and an instant test, it is tested at about 0, 50, 100 and 150 ms, and the
    // last failure returns false. A test under way is not interrupted, so a slow one can stretch
    // the wait past the limit.
    const auto deadline = Clock::now() + std::chrono::duration<double>(limit);
    for (;;) {
      if (done()) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  detail::Naming naming;
  // warnings() returns this by reference, so a caller who wants to keep the texts must copy them
  // before the next call.
  std::vector<std::string> warnings;
};

Client::Client(Options options) : impl_(std::make_unique<Impl>(options)) {}

// The lambda builds the options inside the initializer, where delegation needs a single
// expression. Everything but the server list keeps its default.
Client::Client(const std::vector<std::string>& nameservers)
    : Client([&] {
        Options o;
        o.nameservers = nameservers;
        return o;
      }()) {}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
Client::~Client() = default;

const std::vector<std::string>& Client::warnings() const { return impl_->warnings; }

// Resolves outside the error wrapper, so that a name which vanished since the walk is skipped and
// does not fail the whole list. A component is asked for its life-cycle state, while a manager
// only has to answer.
std::vector<Entry> Client::list() {
  std::vector<Entry> out;
  for (auto& b : impl_->walk()) {
    Entry e = b.entry;
    CORBA::Object_var obj;
    try {
      obj = impl_->naming.resolve(b);
    } catch (const CORBA::Exception&) {
      // Gone from the context since the walk: nothing to show.
      continue;
    }
    if (e.kind == Entry::Kind::Component) {
      RTC::Remote::Component_var c = RTC::Remote::Component::_unchecked_narrow(obj);
      e.state = impl_->naming.probe(c, [&] { return detail::toState(c->get_state()); });
    } else {
      e.state = impl_->naming.probe(obj);
    }
    out.push_back(e);
  }
  // Paths are unique after walk(), so the order does not depend on which server an entry came
  // from.
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  return out;
}

ComponentInfo Client::profile(const std::string& instance) {
  auto c = impl_->component(instance);
  RTC::Remote::ComponentProfile_var p =
      impl_->call("cannot read the profile of " + instance, c.target, [&] { return c.ref->get_profile(); });
  return detail::toComponent(p.in(), c.bound.entry.path);
}

// Raises an Error when the component cannot be asked, where list() would record NoAnswer or Dead
// in the entry.
State Client::state(const std::string& instance) {
  auto c = impl_->component(instance);
  return impl_->call("cannot read the state of " + instance, c.target,
                     [&] { return detail::toState(c.ref->get_state()); });
}

void Client::waitForComponent(const std::string& instance, double timeout) {
  // Parsed before the loop, so a name that cannot be read fails at once and is not retried until
  // the time-out.
  const InstanceSpec spec = parseInstance(instance);
  std::string last;
  Error::Kind kind = Error::Kind::NotFound;
  const bool up = Impl::waitFor(timeout, [&] {
    try {
      // Goes through matching() and not find(), so the same instance on several hosts is no error
      // here: one that answers is enough.
      for (auto& b : impl_->matching(impl_->walk(), spec, Entry::Kind::Component)) {
        CORBA::Object_var obj = impl_->naming.resolve(b);
        // This plain probe reports Inactive for any object that answers, whatever its life-cycle
        // state, so an active component passes too.
        if (impl_->naming.probe(obj) == State::Inactive) return true;
        last = instance + " is bound as " + b.entry.path + " but does not answer";
        kind = Error::Kind::NotFound;
      }
    } catch (const Error& e) {
      // Kept for the final message and not thrown, so the wait also covers a name server that is
      // itself still starting.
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

Connection Client::connect(const std::string& out, const std::string& in) {
  // Both addresses are read before anything remote is asked, so a typing error in the second one
  // costs no calls.
  const PortAddress oa = parsePortAddress(out);
  const PortAddress ia = parsePortAddress(in);
  auto oc = impl_->component(oa.instance);
  auto ic = impl_->component(ia.instance);
  // Only the profiles have been read so far; references are fetched just for the two ports chosen.
  // The out-port then does the connecting, so a failure is reported against its component.
  const PortPair pair = choosePorts(oa, impl_->ports(oc), ia, impl_->ports(ic));
  RTC::Remote::DataPort_var op = impl_->port(oc, pair.out);
  RTC::Remote::DataPort_var ip = impl_->port(ic, pair.in);
  RTC::Remote::ConnectorProfile_var c = impl_->call("cannot connect " + out + " to " + in, oc.target,
                                                    [&] { return op->connect(ip); });
  return detail::toConnection(c.in());
}

int Client::disconnect(const std::string& out, const std::string& in) {
  const PortAddress oa = parsePortAddress(out);
  const PortAddress ia = parsePortAddress(in);
  auto oc = impl_->component(oa.instance);
  auto ic = impl_->component(ia.instance);
  // Takes every port each address names and does not narrow them to one pair as connect() does.
  // Where a name is shared, the connections of all ports of that name are considered.
  const auto outs = portsNamed(oa, impl_->ports(oc));
  const auto ins = portsNamed(ia, impl_->ports(ic));
  std::vector<RTC::Remote::DataPort_var> in_refs;
  for (const auto& i : ins) in_refs.emplace_back(impl_->port(ic, i));

  const std::string action = "cannot disconnect " + out + " from " + in;
  int ended = 0;
  for (const auto& o : outs) {
    RTC::Remote::DataPort_var op = impl_->port(oc, o);
    // The list is a copy of the connectors at this moment, so ending one inside the loop does not
    // shift the index. If a later call fails, the connections already ended stay ended.
    RTC::Remote::ConnectorList_var list = impl_->call(action, oc.target, [&] { return op->get_connectors(); });
    for (CORBA::ULong k = 0; k < list->length(); ++k) {
      const RTC::Remote::ConnectorProfile& c = list[k];
      bool joins = false;
      for (auto& ref : in_refs)
        joins = joins || impl_->call(action, ic.target, [&] {
                  return c.in_port->_is_equivalent(ref);
                });
      if (!joins) continue;
      impl_->call(action, oc.target, [&] { op->disconnect(c.id); });
      ++ended;
    }
  }
  if (ended == 0) throw Error(Error::Kind::NotFound, action + ": they are not connected");
  return ended;
}

int Client::disconnectAll(const std::string& port) {
  const PortAddress a = parsePortAddress(port);
  auto c = impl_->component(a.instance);
  const auto named = portsNamed(a, impl_->ports(c));
  // Everything on the port is about to be ended, so a shared name is refused, unlike in
  // disconnect(). There is at least one entry, since portsNamed throws when nothing fits.
  if (named.size() > 1) {
    std::string candidates;
    for (const auto& p : named) candidates += "\n  " + describePort(p);
    throw Error(Error::Kind::Ambiguous,
                port + " names several ports: name one by index (Instance:#index); the candidates are" + candidates);
  }
  RTC::Remote::DataPort_var p = impl_->port(c, named[0]);
  const std::string action = "cannot disconnect " + port;
  // Read before the connections are ended, because the number returned is the length of this list.
  RTC::Remote::ConnectorList_var list = impl_->call(action, c.target, [&] { return p->get_connectors(); });
  impl_->call(action, c.target, [&] { p->disconnect_all(); });
  return static_cast<int>(list->length());
}

void Client::activate(const std::string& instance) {
  auto c = impl_->component(instance);
  impl_->call("cannot activate " + instance, c.target, [&] { c.ref->activate(); });
}

void Client::deactivate(const std::string& instance, double wait) {
  auto c = impl_->component(instance);
  impl_->call("cannot deactivate " + instance, c.target, [&] { c.ref->deactivate(); });
  if (wait <= 0) return;
  // The component holds this call open until the state is reached or the wait runs out, so the
  // reference must allow for both: a wait of 30 s with a call time-out of 5 s gives 35 s. With the
  // usual limit, the call would be cut off after 5 s.
  detail::setTimeout(c.ref, wait + impl_->timeout());
  const bool reached = impl_->call("cannot wait for " + instance + " to become INACTIVE", c.target,
                                   [&] { return c.ref->wait_for_state(RTC::Remote::INACTIVE, wait); });
  // Back to the usual limit, so that reading the state for the message below cannot take as long
  // as the wait did.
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

void Client::exit(const std::string& instance, double wait) {
  auto c = impl_->component(instance);
  impl_->call("cannot make " + instance + " exit", c.target, [&] { c.ref->exit(); });
  if (wait <= 0) return;
  // Watches the path that was found and not the name as typed, so a component of the same name on
  // another host does not prolong the wait.
  const std::string path = c.bound.entry.path;
  // The component is not called again, since it may be gone at any moment; only the names are
  // read. An Error from the walk, as when no name server answers, ends the wait at once.
  const bool gone = Impl::waitFor(wait, [&] {
    for (const auto& b : impl_->walk())
      if (b.entry.path == path) return false;
    return true;
  });
  if (!gone)
    throw Error(Error::Kind::TimedOut, instance + " is still bound as " + path + " " + seconds(wait) +
                                           " after it was asked to exit: its running cycle has not ended");
}

double Client::rate(const std::string& instance) {
  auto c = impl_->component(instance);
  return impl_->call("cannot read the rate of " + instance, c.target, [&] { return c.ref->get_rate(); });
}

// Passes hz on as given; no range is checked on this side.
void Client::setRate(const std::string& instance, double hz) {
  auto c = impl_->component(instance);
  impl_->call("cannot set the rate of " + instance, c.target, [&] { c.ref->set_rate(hz); });
}

std::vector<std::string> Client::clean() {
  impl_->warnings.clear();
  std::vector<std::string> removed;
  const bool several = impl_->naming.options().nameservers.size() > 1;
  // Walks the servers directly and not through Impl::walk, which keeps only the first of equal
  // paths: a dead name bound in two servers has to be removed from both.
  for (const auto& b : impl_->naming.walk(impl_->warnings)) {
    CORBA::Object_var obj;
    try {
      obj = impl_->naming.resolve(b);
    } catch (const CORBA::Exception&) {
      continue;
    }
    // An object that merely gives no answer keeps its name, since its process may only be busy and
    // could not be found again without it.
    if (impl_->naming.probe(obj) != State::Dead) continue;
    impl_->naming.unbind(b);
    // With several servers configured, the same path can be removed more than once, so the server
    // is added: "vm.host_cxt/Waycalc0.rtc (localhost:2809)".
    removed.push_back(several ? b.entry.path + " (" + b.entry.server + ")" : b.entry.path);
  }
  return removed;
}

void Client::load(const std::string& manager, const std::string& path, const std::string& initfunc) {
  auto m = impl_->manager(manager);
  // The message takes the manager's description from the target, because the name passed in may be
  // empty. The path is not opened here but handed to the manager as text.
  impl_->call("cannot load " + path + " into " + m.target.what, m.target,
              [&] { m.ref->load_module(path.c_str(), initfunc.c_str()); });
}

std::string Client::create(const std::string& manager, const std::string& type) {
  auto m = impl_->manager(manager);
  const std::string action = "cannot create a " + type + " on " + m.target.what;
  // From here on the component exists, even if reading its profile fails and the call ends in an
  // Error. Its reference is new and needs its own time-out before it is used.
  RTC::Remote::Component_var c = impl_->call(action, m.target, [&] { return m.ref->create_component(type.c_str()); });
  detail::setTimeout(c, impl_->timeout());
  RTC::Remote::ComponentProfile_var p = impl_->call(action, m.target, [&] { return c->get_profile(); });
  return p->instance_name.in();
}

std::vector<std::string> Client::factoryTypes(const std::string& manager) {
  auto m = impl_->manager(manager);
  RTC::Remote::StringList_var types = impl_->call("cannot read the types of " + m.target.what, m.target,
                                                  [&] { return m.ref->get_factory_types(); });
  // Copies the strings out, because the remote list is freed when this method returns.
  std::vector<std::string> out;
  for (CORBA::ULong i = 0; i < types->length(); ++i) out.push_back(types[i].in());
  return out;
}

}  // namespace rtc_client
