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
  RTC::config::ProgramInfo info;
  info.summary =
      "rtc-manager: loads component modules and creates components, as configured (manager.modules.preload,\n"
      "manager.components.precreate) or on request (rtc-ctl), and stays up without components; bound as\n"
      "<host>.host_cxt/<manager.name>.mgr.";
  info.defaults = RTC::Properties(own_defaults);
  RTC::Manager* manager = RTC::Manager::init(argc, argv, info);
  manager->activateManager();
  manager->runManager(false);
  return 0;
}
