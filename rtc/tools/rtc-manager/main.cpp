// rtc-manager: a manager that loads component modules and creates
// components, as configured (manager.modules.preload,
// manager.components.precreate) or on request through its object, bound
// as <host>.host_cxt/manager.mgr.
#include <rtc/Manager.h>

int main(int argc, char** argv) {
  // Unlike a component program it stays up without components, and it is
  // found by name; -f and -o may still say otherwise.
  static const char* const own_defaults[] = {"manager.shutdown_on_last_exit", "no", "manager.bind_manager", "yes",
                                             nullptr};
  RTC::Manager* manager = RTC::Manager::init(argc, argv, RTC::Properties(own_defaults));
  manager->activateManager();
  manager->runManager(false);
  return 0;
}
