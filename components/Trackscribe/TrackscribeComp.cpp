// The Trackscribe program: one manager, one Trackscribe instance.
#include "Trackscribe.h"

void MyModuleInit(RTC::Manager* manager) {
  TrackscribeInit(manager);
  manager->createComponent("Trackscribe");
}

int main(int argc, char** argv) { return RTC::runProgram(argc, argv, MyModuleInit, TrackscribeProgramInfo()); }
