// The manager's state: broker, naming, factories and running components.
#ifndef RTC_SRC_MANAGER_IMPL_H
#define RTC_SRC_MANAGER_IMPL_H

#include <rtc/Config.h>
#include <rtc/Manager.h>

#include <omniORB4/CORBA.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "component/exec_context.h"
#include "naming/naming.h"
#include "ports/fanout.h"

namespace RTC {

class Naming;
class ExecutionContext;
class ManagerServant;
class ComponentServant;
struct ComponentLink;

struct Manager::Impl {
  explicit Impl(Manager& owner) : self(owner) {}
  ~Impl();

  Manager& self;
  config::Configuration config;
  std::string program = "rtc";
  bool local = false;       // in-process use: no broker endpoint, no naming, no threads
  std::string socket_path;  // our own Unix socket, removed at the end

  CORBA::ORB_var orb;
  PortableServer::POA_var poa;
  std::unique_ptr<Naming> naming;
  ModuleInitProc init_proc = nullptr;
  bool activated = false;
  bool activation_failed = false;  // said why; run returns exit code 1
  // What failed was only that no name server answered: the program ends
  // with kNameServerSilentExit instead of 1.
  std::atomic<bool> naming_unanswered{false};
  int failureCode() const { return naming_unanswered ? kNameServerSilentExit : 1; }

  struct Factory {
    Properties profile;
    RtcNewFunc create;
    RtcDeleteFunc destroy;
  };
  // A component under the manager, from creation to deletion.
  struct Running {
    RtcBase* component = nullptr;
    const Factory* factory = nullptr;
    std::string instance_name;
    std::unique_ptr<ExecutionContext> context;
    ComponentServant* servant = nullptr;
    std::shared_ptr<ComponentLink> link;  // shared with its servants
    bool bound = false;
    bool finished = false;             // its execution context has ended; waits to be reaped
    std::vector<InPortBase*> wait_on;  // a data-driven context's in-ports
  };

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::unique_ptr<Factory>> factories;
  std::vector<std::string> modules;
  std::vector<std::unique_ptr<Running>> components;
  // Being created: each holds its place under max_instance (and its name,
  // without naming) from the check on, until it runs or fails.
  std::vector<Running*> creating;
  int ever_created = 0;
  bool shutting_down = false;
  bool run_active = false;  // the run loop is reaping and will end the program
  // The program's own end at once (see Manager::endProgramNow).
  void (*end_now)(int code) = nullptr;
  bool run_done = false;
  int ended_themselves = 0;   // run loop only
  std::thread run_thread;     // runManager(true)
  std::thread::id run_owner;  // the thread that called runManager(true)
  ManagerServant* manager_servant = nullptr;
  std::string manager_name;  // bound name of an rtc-manager, when bound

  SenderOptions sender_options;  // from config.layer

  static Manager* local_manager();
  // What the Manager::init forms do.
  static Manager* init(int argc, char** argv, const config::ProgramInfo& info, int& exit_code,
                       void (*end_now)(int code));
  static Manager*& singleton();

  // Takes a configuration and what follows from it.
  void configure(config::Configuration configuration);
  // Steps of init and activation.
  bool startBroker(const std::vector<std::string>& orb_args, std::string& error);
  // The default endpoint made concrete: a socket named after the program
  // and its process id in the socket directory, made private first.
  bool localEndpoint(std::string& endpoint, std::string& error);
  bool connectNaming(std::string& error);
  // Makes the manager an object of its own, bound as <manager.name>.mgr.
  bool bindManager(std::string& error);
  // Tells what failed, lets go of what activation had taken; false.
  bool failActivation(const std::string& message);
  const Factory* findFactory(const std::string& type_name);
  std::vector<std::string> factoryTypes();
  // The directories modules load from, resolved: manager.modules.load_path
  // and the installed module folder.
  std::vector<std::string> moduleDirectories();
  // Loads a module; with `anywhere` (the program's own Manager::load: code
  // in the process could dlopen anything anyway) from outside the module
  // directories too.
  bool loadModule(const std::string& path, const std::string& initfunc, std::string& error, bool anywhere = false);
  // With `object`, the component's object too, taken while the component
  // is surely there: it may end and be deleted as soon as it runs.
  RtcBase* create(const std::string& type_name, std::string& error, CORBA::Object_var* object = nullptr);
  // Asks a component to end after its running cycle, and its out-ports'
  // senders to let go of their peers.
  void stopRunning(Running& running);
  // Ends a component whose context has finished: unbind, delete.
  void reap(Running& running);
  // The run loop: reaps finished components, ends the program when asked.
  // The program's exit code: 1 when it ends with its last component and a
  // component ended itself, else 0.
  int run();
  // A program that ends with its last component and has none: says so and
  // lets go of the broker; true then (exit code 1).
  bool nothingToRun();
  // The in-ports' own look after their connectors (ended rings, quiet
  // peers), from the run loop: the lock is let go while they look.
  void checkPorts(std::unique_lock<std::mutex>& lock);
  void finishShutdown();
  // At the process's end with runManager(true)'s loop still going: ends
  // every component in order and lets go of the broker, so that no thread
  // of ours uses the broker while its library's own state is torn down.
  void endAtExit();
  // Unbinds every name at once and ends the process with the code through
  // the program's end_now (a component that does not end within the grace
  // time).
  [[noreturn]] void forceExit(int code);
  // As forceExit, for a second signal (or one with no run loop): the
  // process then ends by that signal, as its sender expects.
  [[noreturn]] void endBySignal(int signo);
  void unbindAtOnce();
  void componentFinished(RtcBase* component);
};

}  // namespace RTC

#endif
