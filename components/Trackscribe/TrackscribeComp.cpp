// The Trackscribe program: one manager, one Trackscribe instance.
#include "Trackscribe.h"

static bool created = false;

void MyModuleInit(RTC::Manager* manager) {
  TrackscribeInit(manager);
  created = manager->createComponent("Trackscribe") != nullptr;
}

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv, TrackscribeProgramInfo());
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
