// Every host's status object, read and asked to take its host down.
#include "hosts.h"

#include "host_naming.h"

#include <algorithm>

namespace navsys {

using namespace host_naming;

namespace {

// Copies everything into plain strings and vectors, so the view outlives the CORBA report it was
// made from.
HostView viewOf(const Navsys::HostReport& report) {
  HostView view;
  view.host = report.host.in();
  view.navsys_pid = report.navsys_pid;
  view.line = report.status_line.in();
  for (CORBA::ULong i = 0; i < report.programs.length(); ++i) {
    const Navsys::ProgramState& p = report.programs[i];
    HostProgram program;
    program.name = p.name.in();
    program.state = p.state.in();
    program.pid = p.pid;
    program.restarts = p.restarts;
    // A negative age means unknown and leaves the view's age at its default.
    if (p.age >= 0) program.age = p.age;
    for (CORBA::ULong j = 0; j < p.instances.length(); ++j) program.instances.push_back(p.instances[j].in());
    for (CORBA::ULong j = 0; j < p.types.length(); ++j) program.types.push_back(p.types[j].in());
    view.programs.push_back(program);
  }
  return view;
}

}  // namespace

std::vector<HostView> askHosts(const std::string& nameserver) {
  std::vector<HostView> views;
  try {
    CosNaming::NamingContext_var root = rootOf(nameserver);
    CosNaming::NamingContext_var context = contextOf(root.in(), false);
    // No context means that no host has published anything yet: an empty list, not an error.
    if (CORBA::is_nil(context.in())) return views;
    CosNaming::BindingList_var list;
    CosNaming::BindingIterator_var rest;
    // Reads up to 256 entries in one call; an iterator for further ones is destroyed at once so
    // that it does not linger in the name server.
    context->list(256, list.out(), rest.out());
    if (!CORBA::is_nil(rest.in())) rest->destroy();
    for (CORBA::ULong i = 0; i < list->length(); ++i) {
      const CosNaming::Binding& b = list[i];
      if (b.binding_name.length() != 1 || std::string(b.binding_name[0].kind.in()) != "status") continue;
      const std::string host = b.binding_name[0].id.in();
      try {
        Navsys::HostStatus_var status = statusObject(context.in(), host);
        Navsys::HostReport_var report = status->report();
        views.push_back(viewOf(report.in()));
        // The bound name replaces the one in the report, so that view.host is a name under which
        // the object can be looked up again.
        views.back().host = host;
      } catch (const CORBA::Exception& e) {
        // A host that does not answer becomes a view holding an error, and the remaining hosts are
        // still asked. Only a failure at the name server itself ends the whole call.
        HostView view;
        view.host = host;
        view.error = "navsys " + corbaWhy(e);
        views.push_back(view);
      }
    }
  } catch (const CORBA::Exception& e) {
    throw Failure("cannot read the hosts of the system at the name server " + nameserver + " (" + corbaWhy(e) + ")");
  }
  std::sort(views.begin(), views.end(), [](const HostView& a, const HostView& b) { return a.host < b.host; });
  return views;
}

// Asks the host's navsys to go down, then polls until its status no longer answers or the time is
// up. On false, `why` says what happened; on true it is left untouched.
bool takeDownHost(const std::string& nameserver, const std::string& host, double seconds, std::string& why) {
  // True only while the host still answers. A name that is left bound to a dead process counts as
  // down, and so does a name server that can no longer be read.
  auto bound = [&]() -> bool {
    try {
      for (const HostView& view : askHosts(nameserver))
        if (view.host == host && view.error.empty()) return true;
    } catch (const Failure&) {
      // The name server went with its host.
    }
    return false;
  };
  try {
    CosNaming::NamingContext_var root = rootOf(nameserver);
    CosNaming::NamingContext_var context = contextOf(root.in(), false);
    if (CORBA::is_nil(context.in())) {
      why = "no host of the system has bound its status at " + nameserver;
      return false;
    }
    Navsys::HostStatus_var status = statusObject(context.in(), host);
    // NotFound is caught ahead of CORBA::Exception, its base class, to give the plainer message
    // that nothing runs there.
    status->take_down();
  } catch (const CosNaming::NamingContext::NotFound&) {
    why = "no navsys up runs on the host " + host + " (nothing bound for it at " + nameserver + ")";
    return false;
  } catch (const CORBA::Exception& e) {
    why = "cannot ask the host " + host + " to go down: its navsys is " + corbaWhy(e);
    return false;
  }
  if (!waitFor(
          seconds, [&] { return !bound(); }, Wait::Through, 0.2)) {
    why = "the host " + host + " was asked to go down but its navsys still runs after " + secondsText(seconds);
    return false;
  }
  return true;
}

// Chooses between this host, one other and all of them; `here` takes down the local programs and
// returns 0 on success. For other hosts, the name server's address comes from what the last run
// left in the run directory.
int downHosts(const Options& options, int (*here)(const Options&)) {
  if (options.host.empty() && !options.all_hosts) return here(options);
  std::optional<HostRun> mine;
  try {
    mine = readHostRun(takeRunDir(options.run_dir, false));
    if (!mine)
      throw Failure("no navsys up --host ran in " + options.run_dir +
                    ", so it knows no other hosts: run navsys down --host on a host of the system, or name its "
                    "--run-dir");
    // Naming this very host needs neither the broker nor the name server, so it also works when
    // those are unreachable.
    if (options.host == mine->host) return here(options);
    startBroker(mine->ssl, "");
  } catch (const std::exception& error) {
    warn("error: " + std::string(error.what()));
    return 1;
  }
  int code = 0;
  // One host's failure is reported and sets the exit code, but does not keep the following hosts
  // from being asked.
  auto takeDown = [&](const std::string& host) {
    say("asking the host " + host + " to take its programs down");
    std::string why;
    if (takeDownHost(mine->nameserver, host, 30, why)) {
      say("the host " + host + " is down");
    } else {
      warn("error: " + why);
      code = 1;
    }
  };
  if (!options.all_hosts) {
    takeDown(options.host);
    return code;
  }
  std::vector<HostView> hosts;
  try {
    hosts = askHosts(mine->nameserver);
  } catch (const Failure& error) {
    warn(std::string(error.what()) + "; taking down this host only");
    // hosts stays empty here, so the loop and the last step below do nothing and only the local
    // programs are taken down; the result is still 1.
    code = 1;
  }
  // Hosts whose view holds an error are asked as well, so that their failure is told and counts in
  // the exit code.
  for (const HostView& h : hosts)
    if (h.host != mine->host && h.host != mine->names_host) takeDown(h.host);
  // The name server's host last: the others reach each other through it.
  const bool names_elsewhere =
      mine->host != mine->names_host &&
      std::any_of(hosts.begin(), hosts.end(), [&](const HostView& h) { return h.host == mine->names_host; });
  // With this host a, another b and the name server on n, the order is b, a, n. When the name
  // server is on a, it is b, then a, and the last step falls away.
  if (here(options) != 0) code = 1;
  if (names_elsewhere) takeDown(mine->names_host);
  return code;
}

}  // namespace navsys
