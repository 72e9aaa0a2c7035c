// Navbridge: joins the data flow to the operator panel. At start it runs
// the keeper "./seghold" and the panel "./Navpanel" from its working
// directory and attaches their shared status block. Each cycle it sends
// the panel's run order on ORDER, the operator's target on TARGETDATA while
// calculate mode is on, and copies every new fix and course result into
// the block.
//
// Ports: "GPSDATA"    in   gpsdata        fixes, to show
//        "CALDATA"    in   caldata        course results, to show
//        "ORDER"      out  RTC::TimedLong the run order, every cycle
//        "TARGETDATA" out  targetdata     the target, in calculate mode
//
// Without a block (no keeper, or not yet) it sends order 0 and no target,
// says so once on standard error and tries again about once a second.
// The keys (navbridge_keys.h) leave the keeper or the panel unstarted, for
// a Navbridge that comes back beside the ones that run.
#ifndef NAVBRIDGE_NAVBRIDGE_H
#define NAVBRIDGE_NAVBRIDGE_H

// The records first: the port templates find their Any operators by name.
#include "BasicDataType.hh"
#include "NavData.hh"
#include "navbridge_keys.h"

#include <rtc/rtc.h>

class Navbridge : public RTC::DataFlowComponentBase {
 public:
  explicit Navbridge(RTC::Manager* manager);
  Navbridge(RTC::Manager* manager, NavbridgeKeys keys);
  ~Navbridge() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

 protected:
  gpsdata m_GPSDATA;
  RTC::InPort<gpsdata, RTC::RingBuffer> m_GPSDATAIn;
  caldata m_CALDATA;
  RTC::InPort<caldata, RTC::RingBuffer> m_CALDATAIn;
  RTC::TimedLong m_ORDER;
  RTC::OutPort<RTC::TimedLong, RTC::RingBuffer> m_ORDEROut;
  targetdata m_TARGETDATA;
  RTC::OutPort<targetdata, RTC::RingBuffer> m_TARGETDATAOut;

 private:
  const NavbridgeKeys m_keys;
};

extern "C" void NavbridgeInit(RTC::Manager* manager);

// What the program is: its help says what it does, its ports and keys.
RTC::config::ProgramInfo NavbridgeProgramInfo();

#endif
