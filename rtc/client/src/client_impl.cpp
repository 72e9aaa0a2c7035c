/*
 * Turns the names callers write into live references. A text is parsed into host and name, matched
 * against a fresh walk of the name servers, and must leave exactly one entry; that entry is then
 * resolved, narrowed and given the call timeout. Each result carries its entry and its target
 * along with the reference, so later calls can say whose object failed. Port references are
 * reached through a component found this way.
 */
#include "client_impl.h"

#include "convert.h"

#include <cstdio>
#include <set>

namespace rtc_client {
namespace detail {

// Splits at the first slash: "vm.host_cxt/Waycalc0.rtc" gives host "vm" and name "Waycalc0". A
// second slash stays in the name and is rejected, as is an empty host before a slash; without a
// slash the empty host means any.
InstanceSpec parseInstance(const std::string& text) {
  auto strip = [](std::string s, const std::string& suffix) {
    // The text must be longer than the suffix, so a bare ".rtc" stays as it is and does not become
    // an empty name.
    if (s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
      s.erase(s.size() - suffix.size());
    return s;
  };
  InstanceSpec spec;
  const auto slash = text.find('/');
  spec.name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (slash != std::string::npos) spec.host = strip(text.substr(0, slash), ".host_cxt");
  spec.name = strip(strip(spec.name, ".rtc"), ".mgr");
  if (spec.name.empty() || spec.name.find('/') != std::string::npos ||
      (slash != std::string::npos && spec.host.empty()))
    throw Error(Error::Kind::BadAddress, "cannot read the name \"" + text +
                                             "\": write an instance as Instance or host/Instance (e.g. Waycalc0)");
  return spec;
}

std::string seconds(double s) {
  char text[32];
  // %g writes at most six significant digits, so 32 bytes hold any double; 2.0 prints as "2 s".
  std::snprintf(text, sizeof text, "%g s", s);
  return text;
}

}  // namespace detail

using detail::Bound;

namespace {

CORBA::ORB_ptr initOrb() {
  // The process's broker when it has one already (rtc-ctl starts it with
  // its -ORB options); a plain one otherwise.
  int argc = 0;
  return CORBA::ORB_init(argc, nullptr);
}

const char* kindWord(Entry::Kind kind) { return kind == Entry::Kind::Manager ? "manager" : "component"; }

std::string hostAndName(const Bound& b) { return b.entry.host + "/" + b.entry.name; }

}  // namespace

Client::Impl::Impl(const Options& options) : naming(initOrb(), options) {}

// Keeps the order of the underlying walk; the set only records paths already taken. Callers may
// therefore rely on two entries having different paths.
std::vector<Bound> Client::Impl::walk() {
  warnings.clear();
  std::vector<Bound> all = naming.walk(warnings);
  std::vector<Bound> out;
  std::set<std::string> seen;
  for (auto& b : all)
    if (seen.insert(b.entry.path).second) out.push_back(b);
  return out;
}

// May return several entries, and the caller decides what that means: find refuses them, while
// waitForComponent takes any that answers.
std::vector<Bound> Client::Impl::matching(const std::vector<Bound>& all, const detail::InstanceSpec& spec,
                                          Entry::Kind kind) {
  std::vector<Bound> out;
  for (const auto& b : all)
    if (b.entry.kind == kind && b.entry.name == spec.name && (spec.host.empty() || b.entry.host == spec.host))
      out.push_back(b);
  return out;
}

Bound Client::Impl::find(const std::string& text, Entry::Kind kind) {
  const detail::InstanceSpec spec = detail::parseInstance(text);
  // One walk serves both the match and the list of known names in the error, so the two cannot
  // disagree.
  const std::vector<Bound> all = walk();
  const std::vector<Bound> found = matching(all, spec, kind);
  if (found.size() == 1) return found[0];
  if (found.empty()) {
    std::string known;
    for (const auto& b : all)
      if (b.entry.kind == kind) known += (known.empty() ? "" : ", ") + hostAndName(b);
    throw Error(Error::Kind::NotFound,
                std::string("no ") + kindWord(kind) + " named " + text + " in " + naming.where() +
                    (known.empty() ? std::string(" (none is bound)") : " (bound: " + known + ")") +
                    (kind == Entry::Kind::Manager ? ": is rtc-manager running?" : ": see rtc-ctl ls"));
  }
  std::string paths;
  for (const auto& b : found) paths += (paths.empty() ? "" : ", ") + b.entry.path;
  // The walk has removed repeated paths, so several matches are distinct entries, and a host in
  // the name is the way to choose.
  throw Error(Error::Kind::Ambiguous,
              text + " is bound on several hosts (" + paths + "): name it as host/" + spec.name);
}

Client::Impl::RemoteComponent Client::Impl::component(const std::string& text) {
  RemoteComponent c;
  c.bound = find(text, Entry::Kind::Component);
  c.target = detail::component(c.bound.entry.name, c.bound.entry.path);
  c.ref = resolveAs<RTC::Remote::RTComponent>(c.bound, "component");
  return c;
}

// Without a name, picks a manager only when exactly one is bound; it refuses to guess between two,
// since loading or creating on the wrong one would change another process.
Client::Impl::RemoteManager Client::Impl::manager(const std::string& text) {
  RemoteManager m;
  if (text.empty()) {
    std::vector<Bound> managers;
    for (const auto& b : walk())
      if (b.entry.kind == Entry::Kind::Manager) managers.push_back(b);
    if (managers.empty())
      throw Error(Error::Kind::NotFound, "no manager is bound in " + naming.where() + ": start rtc-manager first");
    if (managers.size() > 1) {
      std::string names;
      for (const auto& b : managers) names += (names.empty() ? "" : ", ") + hostAndName(b);
      throw Error(Error::Kind::Ambiguous, "several managers are bound (" + names + "): choose one with --manager");
    }
    m.bound = managers[0];
  } else {
    m.bound = find(text, Entry::Kind::Manager);
  }
  // Set after the choice, because both branches fill only the entry; the reference is then
  // resolved from that same entry.
  m.target = detail::manager(m.bound.entry.name, m.bound.entry.path);
  m.ref = resolveAs<RTC::Remote::Manager>(m.bound, "manager");
  return m;
}

// Reads the whole profile on each call, so the list is current. The result is converted to plain
// values and does not depend on the profile, which is released here.
std::vector<PortInfo> Client::Impl::ports(RemoteComponent& c) {
  RTC::Remote::ComponentProfile_var p =
      call("cannot read the ports of " + c.bound.entry.name, c.target, [&] { return c.ref->get_profile(); });
  return detail::toComponent(p.in(), c.bound.entry.path).ports;
}

// The caller owns the returned reference and must put it in a _var. The index comes from a profile
// read earlier, so use a freshly read PortInfo.
RTC::Remote::DataPort_ptr Client::Impl::port(RemoteComponent& c, const PortInfo& info) {
  RTC::Remote::DataPort_ptr p =
      call("cannot reach the port " + describePort(info), c.target, [&] { return c.ref->get_port(info.index); });
  detail::setTimeout(p, timeout());
  return p;
}

}  // namespace rtc_client
