// The process's manager: command line, broker, naming, factories, and the
// creation of components.
#include <rtc/Manager.h>

#include <rtc/Config.h>
#include <rtc/detail/faults.h>
#include <rtc/detail/transport.h>
#include <rtc/detail/sockets.h>

#include "guidance_version.h"

#include "base/access.h"
#include "component/component_impl.h"
#include "component/exec_context.h"
#include "base/log.h"
#include "manager/manager_impl.h"
#include "naming/naming.h"
#include "remote/peer_limit.h"
#include "remote/servants.h"
#include "manager/signals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace RTC {

Manager::Manager() : impl_(new Impl(*this)) {}

Manager::~Manager() = default;

Manager::Impl::~Impl() {
  if (run_thread.joinable()) run_thread.join();
}

Manager*& Manager::Impl::singleton() {
  static Manager* manager = nullptr;
  return manager;
}

Manager* Manager::instance() { return Impl::singleton(); }

Manager* Manager::Impl::local_manager() {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  Manager*& manager = singleton();
  if (manager == nullptr) {
    manager = new Manager;
    manager->impl_->local = true;
    manager->impl_->configure(config::defaultConfiguration());
  }
  return manager;
}

namespace {

std::string baseName(const char* path) {
  if (path == nullptr) return "rtc";
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// The queue of connections not yet accepted: a peer in a connect loop
// cannot fill one longer than the connections it can open, so those of the
// others wait their turn behind its instead of being refused. The system
// caps it (at 4096 on Linux today).
const int kQueueLength = 4096;

// A usage error: the message, and the program's exit code.
Manager* usageError(const std::string& message, int& exit_code) {
  RTC_LOG(Error, "%s", message.c_str());
  exit_code = 2;
  return nullptr;
}

}  // namespace

Manager* Manager::initWith(int argc, char** argv, const config::ProgramInfo& info, int& exit_code,
                           void (*end_now)(int code)) {
  return Impl::init(argc, argv, info, exit_code, end_now);
}

Manager* Manager::Impl::init(int argc, char** argv, const config::ProgramInfo& info, int& exit_code,
                             void (*end_now)(int code)) {
  exit_code = 0;
  if (Impl::singleton() != nullptr) return Impl::singleton();
  // Each console line leaves the process as soon as it is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string program = baseName(argc > 0 ? argv[0] : nullptr);
  log::setProgram(program);

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  config::CommandLine command_line;
  std::string error;
  if (!config::parseCommandLine(args, command_line, error)) return usageError(error, exit_code);
  if (command_line.help) {
    std::printf("%s", config::usage(program, info).c_str());
    return nullptr;
  }
  if (command_line.version) {
    guidance_print_version(program.c_str());
    return nullptr;
  }
  config::Configuration configuration;
  if (!config::load(command_line, std::getenv("RTC_NAMESERVERS"), configuration, error, info.defaults, info.keys)) {
    return usageError(error, exit_code);
  }
#ifdef RTC_FAULT_SEAM
  if (const char* planted = std::getenv("RTC_FAULTS")) {
    if (!faults::plantFromText(planted, error)) return usageError(error, exit_code);
  }
#endif

  Manager* manager = new Manager;
  Impl& impl = *manager->impl_;
  impl.program = program;
  impl.end_now = end_now;
  impl.configure(std::move(configuration));
  log::setLevel(impl.config.layer.log_level);

  if (!impl.startBroker(command_line.orb_args, error)) {
    RTC_LOG(Error, "%s", error.c_str());
    delete manager;
    exit_code = 1;
    return nullptr;
  }
  Impl::singleton() = manager;
  // Registered after the broker's start, so it runs before the broker
  // library's own end.
  std::atexit([] { implOf(*Impl::singleton()).endAtExit(); });
  catchTerminationSignals([manager](int signo) {
    Impl& m = implOf(*manager);
    bool again, loop;
    {
      std::lock_guard<std::mutex> lock(m.mutex);
      again = m.shutting_down;
      loop = m.run_active;
    }
    if (again || !loop) {
      // A second signal, or no run loop to end the program in order.
      RTC_LOG(Warn, "%s%s: ending at once", strsignal(signo), again ? " again" : "");
      m.endBySignal(signo);
    }
    RTC_LOG(Info, "%s: ending every component", strsignal(signo));
    manager->shutdown();
  });
  return manager;
}

void Manager::Impl::configure(config::Configuration configuration) {
  config = std::move(configuration);
  sender_options.queue_length = config.layer.queue_length;
  sender_options.call_timeout_ms = config.layer.call_timeout_ms;
  sender_options.oneway = config.layer.oneway;
}

bool Manager::Impl::startBroker(const std::vector<std::string>& orb_args, std::string& error) {
  // omniORB keeps pointers into argv, so the strings live as long as the process.
  static std::vector<std::string> args;
  static std::vector<char*> argv;
  args.clear();
  args.push_back(program);
  std::string endpoint;
  for (std::size_t i = 0; i + 1 < orb_args.size(); i += 2) {
    if (orb_args[i] == "-ORBendPoint" || orb_args[i] == "-ORBendpoint") endpoint = orb_args[i + 1];
  }
  if (endpoint.empty()) {
    endpoint = config.layer.endpoint;
    if (endpoint == config::kLocalEndpoint && !localEndpoint(endpoint, error)) return false;
    args.push_back("-ORBendPoint");
    args.push_back(endpoint);
  }
  if (endpoint.compare(0, 10, "giop:unix:") == 0) {
    // The directory is the fence; the socket is the user's alone as well.
    args.push_back("-ORBunixTransportPermission");
    args.push_back("600");
  }
  // Ours unless the command line or the environment says otherwise.
  const struct {
    const char* option;
    std::string value;
  } defaults[] = {
      // omniORB's connection watcher wakes 20 times a second by default,
      // each time with nothing to do: most of an idle component's cost.
      // Activity on a watched connection wakes it at once whatever the period.
      {"connectionWatchPeriod", "1000000"},  // microseconds
      // A thread of its own for each of the first 64 connections, then one
      // pool of 32 for calls on the rest: a bounded number of threads
      // whatever the number of peers (omniORB's default is 10000).
      {"threadPerConnectionUpperLimit", "64"},
      {"threadPerConnectionLowerLimit", "56"},
      {"maxServerThreadPoolSize", "32"},
      // A burst of connections waits in the socket's queue instead of being
      // refused at once (omniORB queues 5).
      {"listenBacklog", std::to_string(kQueueLength)},
      // A connection's oneway batches must reach the in-port in the order
      // they were sent, and a check must be answered only after the batches
      // before it: so the calls of one process to another share one
      // connection, whose calls the other side takes one after the other.
      // omniORB otherwise opens a second connection while a check waits for
      // its answer, and hands the calls read from one connection to several
      // threads at once: batches then overtook each other by dozens, records
      // were lost as stale and older ones stored over the newest.
      {"oneCallPerConnection", "0"},
      {"maxServerThreadPerConnection", "1"},
  };
  for (const auto& d : defaults) {
    const std::string option = std::string("-ORB") + d.option;
    bool given = std::getenv(option.c_str() + 1) != nullptr;
    for (std::size_t i = 0; i < orb_args.size(); i += 2) given = given || orb_args[i] == option;
    if (given) continue;
    args.push_back(option);
    args.push_back(d.value);
  }
  args.insert(args.end(), orb_args.begin(), orb_args.end());
  if (!transport::prepare(config.layer.ssl, args, error)) return false;
  argv.clear();
  for (auto& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  try {
    orb = CORBA::ORB_init(argc, argv.data(), "omniORB4");
    peers::limitPerProcess(config.layer.peer_connections);
    CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
    poa = PortableServer::POA::_narrow(obj.in());
    // The endpoint listens from here on.
    std::string why;
    if (endpoint.compare(0, 10, "giop:unix:") == 0 && !peers::lengthenQueue(endpoint.substr(10), kQueueLength, why))
      RTC_LOG(Warn, "%s", why.c_str());
  } catch (const CORBA::INITIALIZE&) {
    error = "cannot start the broker on " + endpoint +
            " (INITIALIZE): is the address this host's and the port free? Check corba.endpoint and -ORB options";
    if (config.layer.ssl.used())
      error += "; or the key " + config.layer.ssl.key_file + " and its password " + config.layer.ssl.key_password_file +
               " do not belong together";
    return false;
  } catch (const CORBA::SystemException& e) {
    error = std::string("cannot start the broker (") + e._name() + "): check -ORB options and corba.endpoint";
    return false;
  }
  return true;
}

bool Manager::Impl::localEndpoint(std::string& endpoint, std::string& error) {
  const std::string& dir = config.layer.socket_dir;
  if (!sockets::makePrivateDir(dir, error)) return false;
  const std::string path = dir + "/" + program + "." + std::to_string(::getpid());
  if (path.size() > sockets::kMaxPath) {
    error = "cannot listen on " + path + ": a Unix socket's path has at most " + std::to_string(sockets::kMaxPath) +
            " bytes; use a shorter run directory, or set corba.endpoint";
    return false;
  }
  // A socket left by an earlier process of the same id.
  ::unlink(path.c_str());
  socket_path = path;
  endpoint = "giop:unix:" + path;
  return true;
}

bool Manager::Impl::connectNaming(std::string& error) {
  naming.reset(new Naming(orb.in(), config.layer.nameservers, config.layer.ping_timeout_ms));
  if (!naming->connect(error)) {
    naming_unanswered = naming->unanswered();
    return false;
  }
  naming->watch(config.layer.check_interval);
  return true;
}

bool Manager::Impl::bindManager(std::string& error) {
  manager_servant = new ManagerServant(self);
  manager_servant->activate(poa.in());
  if (!naming) {
    RTC_LOG(Warn, "no naming service: the manager cannot be found by name");
    return true;
  }
  std::string name = config.layer.manager_name;
  Remote::Manager_var ref = manager_servant->ref();
  if (!naming->bindFixed(name, "mgr", ref.in(), error)) {
    naming_unanswered = naming->unanswered();
    if (!naming_unanswered) error += "; choose another name with -o manager.name:NAME";
    return false;
  }
  manager_name = name;
  RTC_LOG(Info, "bound as %s.host_cxt/%s.mgr", hostName().c_str(), name.c_str());
  return true;
}

bool Manager::Impl::failActivation(const std::string& message) {
  RTC_LOG(Error, "%s", message.c_str());
  // Nothing runs on a manager that did not come up: let go of its names and the broker.
  if (!local) finishShutdown();
  activation_failed = true;
  return false;
}

void Manager::setModuleInitProc(ModuleInitProc proc) { impl_->init_proc = proc; }

bool Manager::activateManager() {
  Impl& impl = *impl_;
  if (impl.activated) return true;
  if (impl.activation_failed) return false;
  std::string error;
  if (!impl.local) {
    try {
      PortableServer::POAManager_var poa_manager = impl.poa->the_POAManager();
      poa_manager->activate();
    } catch (const CORBA::Exception& e) {
      return impl.failActivation("cannot listen on " + impl.config.layer.endpoint + " (" + e._name() +
                                 "): is the port free and the address this host's?");
    }
    if (!impl.connectNaming(error)) {
      if (impl.config.layer.naming_required) return impl.failActivation(error);
      RTC_LOG(Warn, "%s; going on without naming", error.c_str());
      impl.naming.reset();
    }
  }
  if (impl.config.layer.bind_manager && !impl.local && !impl.bindManager(error)) return impl.failActivation(error);
  impl.activated = true;
  for (const std::string& module : impl.config.layer.preload) {
    if (!impl.loadModule(module, "", error)) {
      impl.activated = false;
      return impl.failActivation(error);
    }
  }
  if (impl.init_proc != nullptr) impl.init_proc(this);
  for (const std::string& type : impl.config.layer.precreate) {
    createComponent(type.c_str());
  }
  return true;
}

bool Manager::registerFactory(Properties& profile, RtcNewFunc create, RtcDeleteFunc destroy) {
  std::string type = profile.getProperty("implementation_id", profile.getProperty("type_name"));
  if (type.empty() || create == nullptr || destroy == nullptr) {
    RTC_LOG(Error, "registerFactory: the profile has no implementation_id, or a create/delete function is missing");
    return false;
  }
  std::lock_guard<std::mutex> lock(impl_->mutex);
  for (auto& factory : impl_->factories) {
    if (factory->profile.getProperty("implementation_id") == type) {
      // Registering again (a module loaded twice) replaces the old entry's functions.
      factory->profile = profile;
      factory->create = create;
      factory->destroy = destroy;
      return true;
    }
  }
  impl_->factories.emplace_back(new Impl::Factory{profile, create, destroy});
  impl_->factories.back()->profile.setProperty("implementation_id", type);
  return true;
}

const Manager::Impl::Factory* Manager::Impl::findFactory(const std::string& type_name) {
  std::lock_guard<std::mutex> lock(mutex);
  for (auto& factory : factories) {
    if (factory->profile.getProperty("implementation_id") == type_name) return factory.get();
  }
  for (auto& factory : factories) {
    if (factory->profile.getProperty("type_name") == type_name) return factory.get();
  }
  return nullptr;
}

std::vector<std::string> Manager::Impl::factoryTypes() {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<std::string> types;
  for (auto& factory : factories) types.push_back(factory->profile.getProperty("implementation_id"));
  return types;
}

RtcBase* Manager::createComponent(const char* type_name) {
  std::string error;
  RtcBase* component = impl_->create(type_name != nullptr ? type_name : "", error);
  if (component == nullptr) RTC_LOG(Error, "%s", error.c_str());
  return component;
}

bool Manager::load(const char* path, const char* initfunc) {
  std::string error;
  if (impl_->loadModule(path != nullptr ? path : "", initfunc != nullptr ? initfunc : "", error, true)) return true;
  RTC_LOG(Error, "%s", error.c_str());
  return false;
}

const Properties& Manager::config() const { return impl_->config.keys; }

}  // namespace RTC
