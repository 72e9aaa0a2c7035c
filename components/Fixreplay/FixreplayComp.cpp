// The Fixreplay program: one manager, one Fixreplay instance.
#include "Fixreplay.h"

#include <cstdio>

static bool created = false;

void MyModuleInit(RTC::Manager* manager) {
  FixreplayInit(manager);
  created = manager->createComponent("Fixreplay") != nullptr;
}

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  // A bad value of the component's own key is refused as the layer's are.
  rmc_layout layout;
  std::string error;
  if (!read_fixreplay_keys(manager->config(), layout, error)) {
    std::fprintf(stderr, "Fixreplay: %s\n", error.c_str());
    manager->shutdown();
    return 2;
  }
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
