// The process's single manager: broker, naming, factories, components.
#ifndef RTC_MANAGER_H
#define RTC_MANAGER_H

#include <rtc/Config.h>
#include <rtc/Factory.h>
#include <rtc/Properties.h>

#include <memory>
#include <string>
#include <vector>

namespace RTC {

class Manager {
 public:
  typedef void (*ModuleInitProc)(Manager* manager);

  // Reads the command line and the configuration, starts the broker, and
  // returns the process's manager. A bad option or value ends the program
  // with a message and exit code 2; -h prints the options and --version
  // the version, and the program ends with exit code 0.
  static Manager* init(int argc, char** argv);
  // The same, with a program's own defaults under the file and -o (the
  // layer's programs use it).
  static Manager* init(int argc, char** argv, const Properties& program_defaults);
  // The same, with what the program is: -h then says what it does, its
  // ports and its keys; its own keys are read and checked like the layer's.
  static Manager* init(int argc, char** argv, const config::ProgramInfo& info);
  // The manager made by init; null before.
  static Manager* instance();

  void setModuleInitProc(ModuleInitProc proc);
  // Activates the broker, connects to the naming service, preloads modules,
  // and calls the module-init procedure. False (with a message) on failure;
  // the manager has then let go of its names and its broker.
  bool activateManager();
  // Runs until shutdown (SIGINT, SIGTERM, the last component's exit, or a
  // remote request). With no_block true it returns at once, and a program
  // that ends (returns from main) with that loop running ends every
  // component in order first. After a failed activateManager it ends the
  // program with exit code 1.
  void runManager(bool no_block = false);

  bool registerFactory(Properties& profile, RtcNewFunc create, RtcDeleteFunc destroy);
  // Creates, initialises and binds one instance; null (with a message)
  // on failure.
  RtcBase* createComponent(const char* type_name);
  // Loads a module (dlopen) and calls its registration function. Any path:
  // the module directories bind remote and configured loads only.
  bool load(const char* path, const char* initfunc);
  // Ends every component in order and makes runManager return.
  void shutdown();

  const Properties& config() const;

  // The layer's own state; opaque to component code.
  struct Impl;

  ~Manager();

 private:
  friend struct Access;
  Manager();
  std::unique_ptr<Impl> impl_;
};

}  // namespace RTC

#endif
