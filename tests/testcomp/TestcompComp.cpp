// The Testcomp program: the frame every component program has.
#include "Testcomp.h"

void MyModuleInit(RTC::Manager* manager)
{
  TestcompInit(manager);
  manager->createComponent("Testcomp");
}

int main(int argc, char** argv)
{
  RTC::Manager* manager;
  manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(MyModuleInit);
  manager->activateManager();
  manager->runManager(false);
  return 0;
}
