// Fixfeed: a test peer for the course and log components. Once active it
// sends, one per cycle, the numbered fixes of a straight track on "out"
// with the target on "target" beside each, and prints every course record
// that comes back on "course". Its console, one line each:
//   fix K            fix number K has been sent
//   fed N            all N fixes have been sent
//   course D A C     a course record: distance and angle as C99 hex floats
//                    (exact), the direction character
#include <rtc/rtc.h>

#include "NavData.hh"
#include "fix_track.h"

#include <cstdio>

class Fixfeed : public RTC::DataFlowComponentBase {
 public:
  explicit Fixfeed(RTC::Manager* manager)
      : RTC::DataFlowComponentBase(manager),
        m_fix(),
        m_fixOut("out", m_fix),
        m_target(),
        m_targetOut("target", m_target),
        m_course(),
        m_courseIn("course", m_course) {
    registerPort(*(new RTC::DataOutPort("out", m_fixOut)));
    registerPort(*(new RTC::DataOutPort("target", m_targetOut)));
    registerPort(*(new RTC::DataInPort("course", m_courseIn)));
  }

  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    if (sent_ < component_testing::fix_track::count) {
      m_target.data.north = component_testing::fix_track::target.north;
      m_target.data.east = component_testing::fix_track::target.east;
      m_targetOut.write();
      component_testing::fix_track::position p = component_testing::fix_track::fix(sent_);
      m_fix.data.state = 'A';
      m_fix.data.north = p.north;
      m_fix.data.east = p.east;
      m_fix.data.angle = 30.0;
      m_fixOut.write();
      std::printf("fix %d\n", sent_);
      if (++sent_ == component_testing::fix_track::count) std::printf("fed %d\n", sent_);
    }
    if (m_courseIn.isNew()) {
      m_courseIn.read();
      std::printf("course %a %a %c\n", m_course.data.d_target, m_course.data.turn_angle, m_course.data.direction);
    }
    std::fflush(stdout);
    return RTC::RTC_OK;
  }

 private:
  gpsdata m_fix;
  RTC::OutPort<gpsdata> m_fixOut;
  targetdata m_target;
  RTC::OutPort<targetdata> m_targetOut;
  caldata m_course;
  RTC::InPort<caldata> m_courseIn;
  int sent_ = 0;
};

// clang-format off
static const char* const fixfeed_spec[] = {
    "implementation_id", "Fixfeed", "type_name", "Fixfeed", "description", "Test peer",
    "version", "1.0", "vendor", "MyName", "category", "test",
    "activity_type", "DataFlowComponent", "max_instance", "1",
    "language", "C++", "lang_type", "compile", nullptr};
// clang-format on

static bool created = false;

static void init(RTC::Manager* manager) {
  RTC::Properties profile(fixfeed_spec);
  manager->registerFactory(profile, RTC::Create<Fixfeed>, RTC::Delete<Fixfeed>);
  created = manager->createComponent("Fixfeed") != nullptr;
}

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(init);
  if (!manager->activateManager() || !created) {
    manager->shutdown();
    return 1;
  }
  manager->runManager(false);
  return 0;
}
