// A small component for the layer's tests, written the way every component
// of the system is written. Its ports:
//   #0 "in"  RTC::TimedLong (ring)        numbers and commands
//   #1 "in"  targetdata     (single entry) a second "in" of another type
//   #2 "out" RTC::TimedLong               echoes every number read
// Console lines (stdout): "<instance> activated", "<instance> deactivated",
// "<instance> got <n>", "<instance> target <north> <east>" when it changes.
// Commands on #0: -1 exit(), -2 block in a read that never returns,
// -3 sleep five seconds, -4 write 10000 records numbered 1 to 10000 on
// #2 and print "<instance> wrote 10000 in <ms> ms".
#ifndef TESTCOMP_H
#define TESTCOMP_H

#include <rtc/rtc.h>

#include <NavData.hh>

class Testcomp : public RTC::DataFlowComponentBase
{
 public:
  Testcomp(RTC::Manager* manager);
  ~Testcomp();

  virtual RTC::ReturnCode_t onInitialize();
  virtual RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id);
  virtual RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id);
  virtual RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id);

 protected:
  RTC::TimedLong m_in;
  RTC::InPort<RTC::TimedLong> m_inIn;
  targetdata m_target;
  RTC::InPort<targetdata, RTC::NullBuffer> m_targetIn;
  RTC::TimedLong m_out;
  RTC::OutPort<RTC::TimedLong> m_outOut;

 private:
  double last_north_;
  double last_east_;
};

extern "C"
{
  void TestcompInit(RTC::Manager* manager);
};

#endif
