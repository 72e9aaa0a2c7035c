// The Navbridge program: one manager, one Navbridge instance.
#include "Navbridge.h"

void MyModuleInit(RTC::Manager* manager) {
  NavbridgeInit(manager);
  manager->createComponent("Navbridge");
}

int main(int argc, char** argv) { return RTC::runProgram(argc, argv, MyModuleInit, NavbridgeProgramInfo()); }
