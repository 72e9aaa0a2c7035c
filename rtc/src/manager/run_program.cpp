// A component program's main after init: the program's module-init
// procedure, activate, run; the exit code comes back to main.
#include <rtc/Manager.h>

#include "base/access.h"
#include "manager/manager_impl.h"

#include <mutex>

namespace RTC {

namespace {

// The program's own procedure, and whether it created a component: the
// frame's MyModuleInit does not look at what createComponent returns.
Manager::ModuleInitProc program_init = nullptr;
bool program_created = false;

int createdSoFar(Manager& manager) {
  Manager::Impl& impl = implOf(manager);
  std::lock_guard<std::mutex> lock(impl.mutex);
  return impl.ever_created;
}

void watchedInit(Manager* manager) {
  const int before = createdSoFar(*manager);
  program_init(manager);
  program_created = createdSoFar(*manager) > before;
}

}  // namespace

int runManaged(Manager& manager, Manager::ModuleInitProc module_init) {
  program_init = module_init;
  manager.setModuleInitProc(watchedInit);
  // The manager has said what failed; without a component there is nothing
  // to run, so the program ends with a failure code instead of idling.
  if (!manager.activateManager() || !program_created) {
    manager.shutdown();
    return implOf(manager).failureCode();
  }
  return manager.run(false);
}

}  // namespace RTC
