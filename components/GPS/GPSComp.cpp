// The program GPS: one manager, one GPS instance.
#include "GPS.h"

#include <cstdio>

static bool created = false;

void MyModuleInit(RTC::Manager* manager) {
  GPSInit(manager);
  created = manager->createComponent("GPS") != nullptr;
}

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  // A bad value of the component's own keys is refused as the layer's are.
  gps_keys keys;
  std::string error;
  if (!read_gps_keys(manager->config(), keys, error)) {
    std::fprintf(stderr, "GPS: %s\n", error.c_str());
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
