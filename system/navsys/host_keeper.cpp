// This host's status object, and the links into its components from the
// other hosts', kept from a thread of their own.
#include "hosts.h"

#include "host_naming.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace navsys {

using namespace host_naming;

namespace {

struct OwnComponent {
  std::string instance;  // "rover/Waycalc0"
  long pid = 0;
};

// Holds the last report that look() made and hands out copies of it. Remote calls come in on the
// ORB's threads while look() replaces the report, so both go through the mutex.
class StatusServant : public POA_Navsys::HostStatus {
 public:
  // The ages as of this call, not of the last look.
  Navsys::HostReport* report() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy on the heap, because the ORB frees a returned struct once the reply is sent.
    auto* report = new Navsys::HostReport(report_);
    // running_ is matched to the programs by index. A program that does not run keeps the age
    // stored by look(), and one whose uptime cannot be read gets -1.
    for (CORBA::ULong i = 0; i < report->programs.length() && i < running_.size(); ++i)
      if (running_[i]) report->programs[i].age = uptime(*running_[i]).value_or(-1);
    return report;
  }
  // Only signals this process and returns, so the caller has to watch for the host to go; the
  // reply does not mean that it is down.
  void take_down() override { kill(getpid(), SIGTERM); }
  // `running`: the process of each program that runs, in the report's order.
  void set(const Navsys::HostReport& report, std::vector<std::optional<ProcessId>> running) {
    std::lock_guard<std::mutex> lock(mutex_);
    report_ = report;
    running_ = std::move(running);
  }

 private:
  std::mutex mutex_;
  Navsys::HostReport report_;
  std::vector<std::optional<ProcessId>> running_;
};

Navsys::Words words(const std::vector<std::string>& list) {
  Navsys::Words out;
  out.length(static_cast<CORBA::ULong>(list.size()));
  // Assigning a const char* makes the sequence element copy the string, so the result does not
  // depend on the list.
  for (std::size_t i = 0; i < list.size(); ++i) out[static_cast<CORBA::ULong>(i)] = list[i].c_str();
  return out;
}

}  // namespace

// What the keeping thread works with. host, nameserver, system and ref are set before the thread
// starts and then only read. `mutex` guards quit and own, which the thread shares with its owner,
// while told belongs to the thread alone and needs no lock.
struct HostKeeper::Impl {
  std::string host, nameserver;
  SystemFile system;
  StatusServant servant;
  PortableServer::ObjectId_var oid;
  Navsys::HostStatus_var ref;

  std::mutex mutex;
  std::condition_variable wake;
  bool quit = false;
  std::map<std::string, OwnComponent> own;  // by type, of programs that run
  std::thread thread;

  // What the last look found wrong with each link, told once.
  std::map<std::string, std::string> told;

  void serve() {
    CORBA::ORB_var broker = orb();
    CORBA::Object_var obj = broker->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(obj.in());
    PortableServer::POAManager_var manager = poa->the_POAManager();
    // The root POA's manager starts out holding requests; until it is activated, calls to the
    // status object would wait.
    manager->activate();
    oid = poa->activate_object(&servant);
    CORBA::Object_var made = poa->id_to_reference(oid.in());
    ref = Navsys::HostStatus::_narrow(made.in());
  }

  // Binds the status object when the name server does not hold it (a new
  // start, or a name server started again without its names).
  void bind() {
    CosNaming::NamingContext_var root = rootOf(nameserver);
    CosNaming::NamingContext_var context = contextOf(root.in(), true);
    try {
      CORBA::Object_var held = context->resolve(statusName(host));
      // A reference left by an earlier navsys of this host is not equivalent to the new one, so it
      // falls through to the rebind.
      if (held->_is_equivalent(ref.in())) return;
    } catch (const CosNaming::NamingContext::NotFound&) {
    }
    // rebind replaces an existing entry, where a plain bind would throw AlreadyBound for a stale
    // one.
    context->rebind(statusName(host), ref.in());
  }

  // Errors are swallowed because this runs at the end, when the name server may already be gone.
  void unbind() {
    try {
      CosNaming::NamingContext_var root = rootOf(nameserver);
      CosNaming::NamingContext_var context = contextOf(root.in(), false);
      if (!CORBA::is_nil(context.in())) context->unbind(statusName(host));
    } catch (const CORBA::Exception&) {
    } catch (const Failure&) {
    }
  }

  bool ending() {
    std::lock_guard<std::mutex> lock(mutex);
    return quit;
  }

  // quit is set under the lock so that the thread cannot miss it between testing it and going to
  // sleep. A second call finds nothing to join, so stopKeeping() followed by the destructor works.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      quit = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
  }

  // The thread's loop: each look binds the status again if needed, then repairs links and
  // activations. When bind() throws, the links wait for the next look.
  void run() {
    rtc_client::Options options;
    options.nameservers = {nameserver};
    options.call_timeout = call_ms / 1000.0;
    options.ping_timeout = call_ms / 1000.0;
    rtc_client::Client client(options);
    while (!ending()) {
      try {
        bind();
        keepLinks(client);
      } catch (const CORBA::Exception&) {
        // The name server is not answering: the next look tries again.
      } catch (const Failure&) {
      }
      std::unique_lock<std::mutex> lock(mutex);
      // Sleeps a second between looks, but stop() ends the wait at once; the predicate also covers
      // a quit set before the wait began.
      wake.wait_for(lock, std::chrono::seconds(1), [&] { return quit; });
    }
  }

  // Where a type runs on another host, from that host's status.
  static std::string instanceIn(const std::vector<HostView>& views, const std::string& host, const std::string& type) {
    // Hosts that gave an error are passed over, and types and instances are paired by index. An
    // empty result means that no running program there has the type.
    for (const HostView& view : views) {
      if (view.host != host || !view.error.empty()) continue;
      for (const HostProgram& p : view.programs)
        for (std::size_t i = 0; i < p.types.size() && i < p.instances.size(); ++i)
          if (p.types[i] == type && p.state == "running") return p.instances[i];
    }
    return "";
  }

  // A link counts as made only when both ends list a connection with the same id and the in port
  // names the right out port. A connection known to one end alone, as can remain after the other
  // end's program was replaced, does not count, and keepLinks() connects again.
  static bool linked(rtc_client::Client& client, const std::string& out, const std::string& in, const Link& link) {
    const rtc_client::ComponentInfo from = client.profile(out);
    const rtc_client::ComponentInfo to = client.profile(in);
    std::set<std::string> ids;
    for (const rtc_client::PortInfo& port : from.ports)
      if (port.name == link.out_port && port.kind == rtc_client::PortKind::Out)
        for (const rtc_client::Connection& c : port.connections) ids.insert(c.id);
    const std::string out_name = from.instance + ":" + link.out_port;
    for (const rtc_client::PortInfo& port : to.ports)
      if (port.name == link.in_port && port.kind == rtc_client::PortKind::In)
        for (const rtc_client::Connection& c : port.connections)
          if (c.out_name == out_name && ids.count(c.id) > 0) return true;
    return false;
  }

  void tell(const std::string& key, const std::string& what) {
    std::string& last = told[key];
    // The same message is not repeated at every look. An empty text, given after a connection is
    // made, clears the entry so that a later failure is told again.
    if (last == what) return;
    last = what;
    if (!what.empty()) warn(what);
  }

  void keepLinks(rtc_client::Client& client) {
    if (system.links_from_others.empty() && system.activation.empty()) return;
    const std::vector<HostView> views = askHosts(nameserver);
    std::map<std::string, OwnComponent> mine;
    {
      // Works on a copy so that the lock is not held during the remote calls below, which would
      // make look() wait for them.
      std::lock_guard<std::mutex> lock(mutex);
      mine = own;
    }
    for (const Link& link : system.links_from_others) {
      if (ending()) return;
      const std::string out = instanceIn(views, system.hostOf(link.out_type), link.out_type);
      const auto in = mine.find(link.in_type);
      if (out.empty() || in == mine.end()) continue;  // an end is not up: made once it is
      // Keyed by types and ports rather than instance names, so the key stays the same if a
      // component comes back under another instance name.
      const std::string key = link.out_type + ":" + link.out_port + " " + link.in_type + ":" + link.in_port;
      try {
        if (linked(client, out, in->second.instance, link)) continue;
        client.connect(out + ":" + link.out_port, in->second.instance + ":" + link.in_port);
        say("connected " + out + ":" + link.out_port + " -> " + in->second.instance + ":" + link.in_port);
        tell(key, "");
      } catch (const rtc_client::Error& error) {
        tell(key, error.what());
      }
    }
    // An inactive component of this host's, of a program navsys does not
    // restart just now (the same process it last knew), is activated.
    for (const std::string& type : system.activation) {
      if (ending()) return;
      const auto it = mine.find(type);
      if (it == mine.end()) continue;
      try {
        const rtc_client::ComponentInfo info = client.profile(it->second.instance);
        // A different pid means that the program has been replaced since the last look().
        // Components in any state but Inactive are left as they are.
        if (info.pid != it->second.pid || info.state != rtc_client::State::Inactive) continue;
        client.activate(it->second.instance);
        say("activated " + it->second.instance + ", which was inactive");
      } catch (const rtc_client::Error& error) {
        tell("activate " + type, error.what());
      }
    }
  }
};

// Without a host name impl_ stays empty, and the other methods then do nothing.
HostKeeper::HostKeeper(Run& run) : run_(run) {
  if (run.options.host.empty()) return;
  impl_ = std::make_unique<Impl>();
  impl_->host = run.options.host;
  impl_->nameserver = run.state.nameserver;
  impl_->system = run.system;
  try {
    impl_->serve();
  } catch (const CORBA::Exception& e) {
    warn("cannot serve this host's status (" + std::string(e._name()) + "): the other hosts will not see it");
    // Failing to serve the status does not stop the run; it goes on as if no host had been named.
    impl_.reset();
    return;
  }
  // Fills the report and the own components before the thread starts, so the first bind()
  // publishes a status that already has content.
  look();
  impl_->thread = std::thread([this] { impl_->run(); });
}

void HostKeeper::stopKeeping() {
  if (impl_) impl_->stop();
}

// The order matters: the thread goes first, as its next look would bind the name again; then the
// name, so that other hosts stop finding the object; then the object itself, while its servant
// still exists.
HostKeeper::~HostKeeper() {
  if (!impl_) return;
  impl_->stop();
  impl_->unbind();
  try {
    CORBA::ORB_var broker = orb();
    CORBA::Object_var obj = broker->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(obj.in());
    poa->deactivate_object(impl_->oid.in());
  } catch (const CORBA::Exception&) {
  }
}

// Turns the run's state into a new report and a new map of own components, then swaps each in
// under its own lock. It reads run_.state without a lock, so nothing may change that state
// meanwhile.
void HostKeeper::look() {
  if (!impl_) return;
  Navsys::HostReport report;
  report.host = impl_->host.c_str();
  report.navsys_pid = getpid();
  report.status_line = run_.state.line.c_str();
  std::map<std::string, OwnComponent> own;
  std::vector<std::optional<ProcessId>> running;
  report.programs.length(static_cast<CORBA::ULong>(run_.state.processes.size()));
  CORBA::ULong i = 0;
  for (const Process& p : run_.state.processes) {
    Navsys::ProgramState& s = report.programs[i++];
    s.name = p.name.c_str();
    s.state = runStateName(p.state);
    s.pid = p.id.pid;
    s.restarts = p.restarts;
    const bool runs = p.state == RunState::Running || p.state == RunState::Starting;
    s.age = runs ? uptime(p.id).value_or(-1) : -1;
    // One entry for every program, empty when it does not run, since the servant pairs this list
    // with the report by index.
    running.push_back(runs ? std::optional<ProcessId>(p.id) : std::nullopt);
    s.instances = words(p.instances);
    s.types = words(p.types);
    // Programs still starting have an age but do not enter the map, so keepLinks() leaves their
    // components alone until they run. If two running programs share a type, the later one stands
    // for it.
    if (p.state == RunState::Running)
      for (std::size_t k = 0; k < p.instances.size() && k < p.types.size(); ++k)
        own[p.types[k]] = {p.instances[k], p.id.pid};
  }
  impl_->servant.set(report, std::move(running));
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->own = std::move(own);
}

}  // namespace navsys
