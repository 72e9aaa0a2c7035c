#include "hosts.h"

#include "run_files.h"

#include <rtc/detail/transport.h>

#include <host_status.hh>
#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace navsys {

namespace {

// Every call to another host's navsys or the name server from here waits
// this long at most.
constexpr unsigned call_ms = 2000;

CORBA::ORB_ptr orb() {
  int argc = 0;
  return CORBA::ORB_init(argc, nullptr);
}

RTC::config::NameServer parsedServer(const std::string& address) {
  std::vector<RTC::config::NameServer> servers;
  std::string error;
  if (!RTC::config::parseNameServers(address, servers, error) || servers.size() != 1)
    throw Failure("the name server's address " + address + ": " + error);
  return servers.front();
}

CosNaming::NamingContext_ptr rootOf(const std::string& nameserver) {
  CORBA::ORB_var broker = orb();
  CORBA::Object_var obj = broker->string_to_object(RTC::config::corbaloc(parsedServer(nameserver)).c_str());
  omniORB::setClientCallTimeout(obj.in(), call_ms);
  CosNaming::NamingContext_ptr root = CosNaming::NamingContext::_narrow(obj.in());
  if (CORBA::is_nil(root)) throw Failure("no naming service at " + nameserver);
  return root;
}

CosNaming::Name systemContext() {
  CosNaming::Name name;
  name.length(1);
  name[0].id = "navsys";
  name[0].kind = "system_cxt";
  return name;
}

CosNaming::Name statusName(const std::string& host) {
  CosNaming::Name name;
  name.length(1);
  name[0].id = host.c_str();
  name[0].kind = "status";
  return name;
}

// The system's context, made when `make` and it is not there; nil when it
// is not there.
CosNaming::NamingContext_ptr contextOf(CosNaming::NamingContext_ptr root, bool make) {
  try {
    CORBA::Object_var obj = root->resolve(systemContext());
    CosNaming::NamingContext_ptr context = CosNaming::NamingContext::_narrow(obj.in());
    if (!CORBA::is_nil(context)) omniORB::setClientCallTimeout(context, call_ms);
    return context;
  } catch (const CosNaming::NamingContext::NotFound&) {
    if (!make) return CosNaming::NamingContext::_nil();
  }
  try {
    CosNaming::NamingContext_ptr context = root->bind_new_context(systemContext());
    omniORB::setClientCallTimeout(context, call_ms);
    return context;
  } catch (const CosNaming::NamingContext::AlreadyBound&) {
    return contextOf(root, false);  // another host's navsys made it meanwhile
  }
}

std::string corbaWhy(const CORBA::Exception& e) {
  const std::string name = e._name();
  if (name == "TRANSIENT" || name == "TIMEOUT" || name == "COMM_FAILURE") return "not answering";
  if (name == "OBJECT_NOT_EXIST") return "gone";
  return name;
}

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
    if (p.age >= 0) program.age = p.age;
    for (CORBA::ULong j = 0; j < p.instances.length(); ++j) program.instances.push_back(p.instances[j].in());
    for (CORBA::ULong j = 0; j < p.types.length(); ++j) program.types.push_back(p.types[j].in());
    view.programs.push_back(program);
  }
  return view;
}

Navsys::HostStatus_ptr statusObject(CosNaming::NamingContext_ptr context, const std::string& host) {
  CORBA::Object_var obj = context->resolve(statusName(host));
  omniORB::setClientCallTimeout(obj.in(), call_ms);
  return Navsys::HostStatus::_narrow(obj.in());
}

}  // namespace

void startBroker(const RTC::config::SslFiles& ssl, const std::string& endpoint) {
  if (!ssl.used() && endpoint.empty()) return;
  // omniORB keeps pointers into argv.
  static std::vector<std::string> args{"navsys"};
  static std::vector<char*> argv;
  static CORBA::ORB_var broker;
  if (!endpoint.empty()) args.insert(args.end(), {"-ORBendPoint", endpoint});
  std::string error;
  if (!RTC::transport::prepare(ssl, args, error)) throw Failure(error);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  try {
    broker = CORBA::ORB_init(argc, argv.data());
  } catch (const CORBA::Exception& e) {
    throw Failure("cannot start navsys's broker" + (endpoint.empty() ? std::string() : " on " + endpoint) + " (" +
                  e._name() + "): is the address this host's and the port free?");
  }
}

void writeHostRun(const std::string& dir, const HostRun& run) {
  std::ostringstream out;
  out << "host\t" << run.host << "\nnames\t" << run.names_host << "\nnameserver\t" << run.nameserver << "\nssl_ca\t"
      << run.ssl.ca_file << "\nssl_key\t" << run.ssl.key_file << "\nssl_password\t" << run.ssl.key_password_file
      << "\n";
  writeRunFile(dir + "/navsys.hosts", out.str());
}

std::optional<HostRun> readHostRun(const std::string& dir) {
  const std::optional<FileText> file = readRunFile(dir + "/navsys.hosts");
  if (!file) return std::nullopt;
  HostRun run;
  std::istringstream in(file->text);
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string key = line.substr(0, tab), value = line.substr(tab + 1);
    if (key == "host") run.host = value;
    if (key == "names") run.names_host = value;
    if (key == "nameserver") run.nameserver = value;
    if (key == "ssl_ca") run.ssl.ca_file = value;
    if (key == "ssl_key") run.ssl.key_file = value;
    if (key == "ssl_password") run.ssl.key_password_file = value;
  }
  if (run.host.empty()) return std::nullopt;
  return run;
}

SystemFile hostPart(const Options& options, const SystemFile& resolved) {
  if (options.host.empty()) return resolved;
  SystemFile part;
  try {
    part = resolved.forHost(options.host);
  } catch (const std::runtime_error& error) {
    throw Failure(std::string(error.what()) + ": check --host and --system");
  }
  // The other hosts call this one's components and its navsys.
  if (options.endpoint.empty())
    throw Failure("navsys up --host " + options.host +
                  " needs the address the other hosts reach this one at: -o corba.endpoint:giop:ssl:ADDRESS: (or "
                  "giop:tcp:ADDRESS: on a network you trust)");
  const std::string nameserver = options.nameserver.empty() ? defaultNameServer(options.run_dir) : options.nameserver;
  if (!parsedServer(nameserver).socket.empty())
    throw Failure("navsys up --host " + options.host + " needs the name server the hosts share (--nameserver ssl:" +
                  part.names_host + ":2809), not " + nameserver + ", which only this host reaches");
  return part;
}

void beginHost(Run& run) {
  writeHostRun(run.dir, {run.options.host, run.system.names_host, run.state.nameserver, run.options.ssl});
  if (servesNames(run)) return;
  say("waiting for the name server at " + run.state.nameserver + " on the host " + run.system.names_host);
  if (!waitFor(run.options.wait, [&] {
        try {
          run.client().list();
          return true;
        } catch (const rtc_client::Error&) {
          return false;
        }
      }))
    throw Failure("no name server answers at " + run.state.nameserver + " within " + secondsText(run.options.wait) +
                  ": start the host " + run.system.names_host + " first (navsys up --host " + run.system.names_host +
                  ")");
}

bool bridgeRunsHere(const Run& run) {
  for (const Component& c : run.system.components)
    if (c.type == run.system.bridge.type) return true;
  return false;
}

std::string hostLine(const Run& run) {
  std::string running;
  for (const Process& p : run.state.processes)
    if (p.state == RunState::Running) running += (running.empty() ? "" : ", ") + p.name;
  return "host " + run.options.host + ": " + (running.empty() ? std::string("nothing") : running) + " running";
}

bool servesNames(const Run& run) { return !run.options.host.empty() && run.options.host == run.system.names_host; }

Env nameServerEnv(const Run& run) {
  Env env;
  if (!servesNames(run) || !parsedServer(run.state.nameserver).ssl) return env;
  std::vector<std::string> words;
  std::string error;
  if (!RTC::transport::environment(run.options.ssl, words, error)) throw Failure(error);
  for (const std::string& word : words) {
    const auto equals = word.find('=');
    env.emplace_back(word.substr(0, equals), word.substr(equals + 1));
  }
  return env;
}

std::vector<HostView> askHosts(const std::string& nameserver) {
  std::vector<HostView> views;
  try {
    CosNaming::NamingContext_var root = rootOf(nameserver);
    CosNaming::NamingContext_var context = contextOf(root.in(), false);
    if (CORBA::is_nil(context.in())) return views;
    CosNaming::BindingList_var list;
    CosNaming::BindingIterator_var rest;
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
        views.back().host = host;
      } catch (const CORBA::Exception& e) {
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

bool takeDownHost(const std::string& nameserver, const std::string& host, double seconds, std::string& why) {
  auto bound = [&]() -> bool {
    for (const HostView& view : askHosts(nameserver))
      if (view.host == host && view.error.empty()) return true;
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

int downHosts(const Options& options, int (*here)(const Options&)) {
  if (options.host.empty() && !options.all_hosts) return here(options);
  std::optional<HostRun> mine;
  try {
    mine = readHostRun(takeRunDir(options.run_dir, false));
    if (!mine)
      throw Failure("no navsys up --host ran in " + options.run_dir +
                    ", so it knows no other hosts: run navsys down --host on a host of the system, or name its "
                    "--run-dir");
    if (options.host == mine->host) return here(options);
    startBroker(mine->ssl, "");
  } catch (const std::exception& error) {
    warn("error: " + std::string(error.what()));
    return 1;
  }
  int code = 0;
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
    code = 1;
  }
  for (const HostView& h : hosts)
    if (h.host != mine->host && h.host != mine->names_host) takeDown(h.host);
  // The name server's host last: the others reach each other through it.
  const bool names_elsewhere =
      mine->host != mine->names_host &&
      std::any_of(hosts.begin(), hosts.end(), [&](const HostView& h) { return h.host == mine->names_host; });
  if (here(options) != 0) code = 1;
  if (names_elsewhere) takeDown(mine->names_host);
  return code;
}

// ---- the keeper ----

namespace {

struct OwnComponent {
  std::string instance;  // "rover/Waycalc0"
  long pid = 0;
};

class StatusServant : public POA_Navsys::HostStatus {
 public:
  Navsys::HostReport* report() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return new Navsys::HostReport(report_);
  }
  void take_down() override { kill(getpid(), SIGTERM); }
  void set(const Navsys::HostReport& report) {
    std::lock_guard<std::mutex> lock(mutex_);
    report_ = report;
  }

 private:
  std::mutex mutex_;
  Navsys::HostReport report_;
};

Navsys::Words words(const std::vector<std::string>& list) {
  Navsys::Words out;
  out.length(static_cast<CORBA::ULong>(list.size()));
  for (std::size_t i = 0; i < list.size(); ++i) out[static_cast<CORBA::ULong>(i)] = list[i].c_str();
  return out;
}

}  // namespace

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
      if (held->_is_equivalent(ref.in())) return;
    } catch (const CosNaming::NamingContext::NotFound&) {
    }
    context->rebind(statusName(host), ref.in());
  }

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
    return quit || stop_requested;
  }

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
      wake.wait_for(lock, std::chrono::seconds(1), [&] { return quit; });
    }
  }

  // Where a type runs on another host, from that host's status.
  static std::string instanceIn(const std::vector<HostView>& views, const std::string& host, const std::string& type) {
    for (const HostView& view : views) {
      if (view.host != host || !view.error.empty()) continue;
      for (const HostProgram& p : view.programs)
        for (std::size_t i = 0; i < p.types.size() && i < p.instances.size(); ++i)
          if (p.types[i] == type && p.state == "running") return p.instances[i];
    }
    return "";
  }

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
    if (last == what) return;
    last = what;
    if (!what.empty()) warn(what);
  }

  void keepLinks(rtc_client::Client& client) {
    if (system.links_from_others.empty() && system.activation.empty()) return;
    const std::vector<HostView> views = askHosts(nameserver);
    std::map<std::string, OwnComponent> mine;
    {
      std::lock_guard<std::mutex> lock(mutex);
      mine = own;
    }
    for (const Link& link : system.links_from_others) {
      if (ending()) return;
      const std::string out = instanceIn(views, system.hostOf(link.out_type), link.out_type);
      const auto in = mine.find(link.in_type);
      if (out.empty() || in == mine.end()) continue;  // an end is not up: made once it is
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
        if (info.pid != it->second.pid || info.state != rtc_client::State::Inactive) continue;
        client.activate(it->second.instance);
        say("activated " + it->second.instance + ", which was inactive");
      } catch (const rtc_client::Error& error) {
        tell("activate " + type, error.what());
      }
    }
  }
};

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
    impl_.reset();
    return;
  }
  look();
  impl_->thread = std::thread([this] { impl_->run(); });
}

HostKeeper::~HostKeeper() {
  if (!impl_) return;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->quit = true;
  }
  impl_->wake.notify_all();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->unbind();
  try {
    CORBA::ORB_var broker = orb();
    CORBA::Object_var obj = broker->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(obj.in());
    poa->deactivate_object(impl_->oid.in());
  } catch (const CORBA::Exception&) {
  }
}

void HostKeeper::look() {
  if (!impl_) return;
  Navsys::HostReport report;
  report.host = impl_->host.c_str();
  report.navsys_pid = getpid();
  report.status_line = run_.state.line.c_str();
  std::map<std::string, OwnComponent> own;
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
    s.instances = words(p.instances);
    s.types = words(p.types);
    if (p.state == RunState::Running)
      for (std::size_t k = 0; k < p.instances.size() && k < p.types.size(); ++k)
        own[p.types[k]] = {p.instances[k], p.id.pid};
  }
  impl_->servant.set(report);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->own = std::move(own);
}

}  // namespace navsys
