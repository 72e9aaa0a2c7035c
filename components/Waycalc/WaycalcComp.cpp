// The Waycalc program: one manager, one Waycalc instance.
#include "Waycalc.h"

static bool created = false;

void MyModuleInit(RTC::Manager* manager) {
  WaycalcInit(manager);
  created = manager->createComponent("Waycalc") != nullptr;
}

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv, WaycalcProgramInfo());
  manager->setModuleInitProc(MyModuleInit);
  // The manager has said what failed; without a component there is nothing
  // to run, so end with a failure code instead of idling.
  if (!manager->activateManager() || !created) {
    manager->shutdown();
    return 1;
  }
  manager->runManager(false);
  return 0;
}
