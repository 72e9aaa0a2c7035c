// The Fixreplay program: one manager, one Fixreplay instance.
#include "Fixreplay.h"

static bool created = false;

void MyModuleInit(RTC::Manager* manager) {
  FixreplayInit(manager);
  created = manager->createComponent("Fixreplay") != nullptr;
}

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv, FixreplayProgramInfo());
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
