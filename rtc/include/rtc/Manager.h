// The process's single manager: broker, naming, factories, components.
#ifndef RTC_MANAGER_H
#define RTC_MANAGER_H

#include <rtc/Config.h>
#include <rtc/Factory.h>
#include <rtc/Properties.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace RTC {

// The exit code of a program that ended only because no name server
// answered (none listening, or one stopped): EX_TEMPFAIL of <sysexits.h>,
// a failure that trying again later may not meet. A supervisor starts such
// a program again once the name server answers, without counting it as a
// fault of the program.
constexpr int kNameServerSilentExit = 75;

class Manager {
 public:
  typedef void (*ModuleInitProc)(Manager* manager);

  // Reads the command line and the configuration, starts the broker, and
  // returns the process's manager. Null when the program is to end instead,
  // with its exit code in `exit_code` and what there was to say printed:
  // 0 after -h (the options; with what the program is, also what it does,
  // its ports and its keys, which are read and checked like the layer's)
  // or --version (the version), 2 for a bad option or value, 1 when the
  // broker cannot start. Called again, it returns the same manager.
  static Manager* init(int argc, char** argv, const config::ProgramInfo& info, int& exit_code) {
    return initWith(argc, argv, info, exit_code, endProgramNow);
  }
  // The frame's forms: as above, and where that returns null they end the
  // program with its exit code (in the program, not in the layer).
  static Manager* init(int argc, char** argv) { return initOrExit(argc, argv, config::ProgramInfo()); }
  // With a program's own defaults under the file and -o.
  static Manager* init(int argc, char** argv, const Properties& program_defaults) {
    config::ProgramInfo info;
    info.defaults = program_defaults;
    return initOrExit(argc, argv, info);
  }
  static Manager* init(int argc, char** argv, const config::ProgramInfo& info) { return initOrExit(argc, argv, info); }
  // The manager made by init; null before.
  static Manager* instance();

  void setModuleInitProc(ModuleInitProc proc);
  // Activates the broker, connects to the naming service, preloads modules,
  // and calls the module-init procedure. False (with a message) on failure;
  // the manager has then let go of its names and its broker.
  bool activateManager();
  // Runs until shutdown (SIGINT, SIGTERM, the last component's exit, or a
  // remote request) and returns the program's exit code: 0 for an end asked
  // from outside, 1 when a component ended itself, when no component was
  // created, or after a failed activateManager; kNameServerSilentExit (75)
  // after an activateManager that failed only because no name server
  // answered. With no_block true it
  // returns at once, 0 with the loop running in a thread of its own (or 1,
  // said, when no component was created), and a program that ends
  // (returns from main) with that loop running ends every component in
  // order first.
  int run(bool no_block = false);
  // The frame's form: as run, and a code other than 0 ends the program
  // with it (in the program), so that a main returning 0 after it ends
  // with the right code.
  void runManager(bool no_block = false) {
    if (int code = run(no_block)) std::exit(code);
  }

  // False (with a message) when the profile has no implementation_id or a
  // function is missing; registering a type again replaces its functions.
  bool registerFactory(Properties& profile, RtcNewFunc create, RtcDeleteFunc destroy);
  // Creates, initialises and binds one instance; null (with a message)
  // on failure.
  RtcBase* createComponent(const char* type_name);
  // Loads a module (dlopen) and calls its registration function. Any path:
  // the module directories bind remote and configured loads only. False
  // (with a message) on failure.
  bool load(const char* path, const char* initfunc);
  // Ends every component in order and makes run return.
  void shutdown();

  const Properties& config() const;

  // The layer's own state; opaque to component code.
  struct Impl;

  ~Manager();

 private:
  friend struct Access;
  Manager();
  // How the process ends when a component does not end within the grace
  // time: at once, without the exit handlers, which would wait for it. It
  // is compiled into the program, so that the layer's library ends no
  // process itself.
  static void endProgramNow(int code) { std::_Exit(code); }
  static Manager* initWith(int argc, char** argv, const config::ProgramInfo& info, int& exit_code,
                           void (*end_now)(int code));
  static Manager* initOrExit(int argc, char** argv, const config::ProgramInfo& info) {
    int code = 0;
    Manager* manager = init(argc, argv, info, code);
    if (manager == nullptr) std::exit(code);
    return manager;
  }
  std::unique_ptr<Impl> impl_;
};

// A component program's main, written once: init with the command line
// and what the program is, `module_init` (the program's MyModuleInit) as
// the module-init procedure, activate, run. Returns the exit code for main
// to return: init's when it ends the program there (0, 1 or 2, see init),
// 1 when activation fails or module_init created no component, 75
// (kNameServerSilentExit) instead when that was only because no name server
// answered, else run's.
// runProgram's part after init, in the layer: module_init as the
// module-init procedure, activate, run.
int runManaged(Manager& manager, Manager::ModuleInitProc module_init);
inline int runProgram(int argc, char** argv, Manager::ModuleInitProc module_init, const config::ProgramInfo& info) {
  int code = 0;
  Manager* manager = Manager::init(argc, argv, info, code);
  return manager == nullptr ? code : runManaged(*manager, module_init);
}

}  // namespace RTC

#endif
