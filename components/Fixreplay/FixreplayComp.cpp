// The Fixreplay program: one manager, one Fixreplay instance.
#include "Fixreplay.h"

void MyModuleInit(RTC::Manager* manager) {
  FixreplayInit(manager);
  manager->createComponent("Fixreplay");
}

int main(int argc, char** argv) { return RTC::runProgram(argc, argv, MyModuleInit, FixreplayProgramInfo()); }
