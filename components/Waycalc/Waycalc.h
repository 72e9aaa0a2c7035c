// Waycalc: the course component. Each cycle with a new fix takes that fix,
// waits five seconds, takes the newest fix again, and when the vehicle has
// moved in both latitude and longitude sends the distance to the target,
// the turn angle and a direction decision on "out".
#ifndef WAYCALC_WAYCALC_H
#define WAYCALC_WAYCALC_H

#include <rtc/rtc.h>

#include "NavData.hh"

// Direction sent when gps_cal reaches no decision: the turn angle is not a
// number (the vehicle stands on the target) or the target lies exactly
// behind. A reader sees '-' where it would see 'L', 'R' or 'S'.
constexpr char waycalc_no_decision = '-';

class Waycalc : public RTC::DataFlowComponentBase {
 public:
  explicit Waycalc(RTC::Manager* manager);
  ~Waycalc() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

 protected:
  gpsdata m_in;
  RTC::InPort<gpsdata, RTC::RingBuffer> m_inIn;
  targetdata m_target;
  RTC::InPort<targetdata, RTC::NullBuffer> m_targetIn;
  caldata m_out;
  RTC::OutPort<caldata, RTC::RingBuffer> m_outOut;

 private:
  // The two fixes of the running cycle: [0] before the pause, [1] after.
  double North_latitude[2] = {0, 0};
  double East_longitude[2] = {0, 0};
};

extern "C" void WaycalcInit(RTC::Manager* manager);

// What the program is: its help says what it does, its ports and keys.
RTC::config::ProgramInfo WaycalcProgramInfo();

#endif
