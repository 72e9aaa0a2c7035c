// The smallest component program: no ports, nothing to do, room for many
// instances. Tests start dozens at once.
#include <rtc/rtc.h>

namespace {

class Crowd : public RTC::DataFlowComponentBase {
 public:
  explicit Crowd(RTC::Manager* manager) : RTC::DataFlowComponentBase(manager) {}
};

const char* crowd_spec[] = {"implementation_id", "Crowd", "type_name", "Crowd", "max_instance", "100", ""};

void moduleInit(RTC::Manager* manager) {
  RTC::Properties profile(crowd_spec);
  manager->registerFactory(profile, RTC::Create<Crowd>, RTC::Delete<Crowd>);
  manager->createComponent("Crowd");
}

}  // namespace

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(moduleInit);
  if (!manager->activateManager()) return 1;
  manager->runManager(false);
  return 0;
}
