// The program GPS: one manager, one GPS instance.
#include "GPS.h"

void MyModuleInit(RTC::Manager* manager) {
  GPSInit(manager);
  manager->createComponent("GPS");
}

int main(int argc, char** argv) { return RTC::runProgram(argc, argv, MyModuleInit, GPSProgramInfo()); }
