// The Waycalc program: one manager, one Waycalc instance.
#include "Waycalc.h"

void MyModuleInit(RTC::Manager* manager) {
  WaycalcInit(manager);
  manager->createComponent("Waycalc");
}

int main(int argc, char** argv) { return RTC::runProgram(argc, argv, MyModuleInit, WaycalcProgramInfo()); }
