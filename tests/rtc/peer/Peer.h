// A second test component, the writing side of the layer's tests. Its ports:
//   #0 "in"     RTC::TimedLong  commands
//   #1 "in"     RTC::TimedLong  a twin of #0 (same name, same type), never read
//   #2 "out"    RTC::TimedLong  bursts of numbers
//   #3 "target" targetdata      targets
// Commands on #0: n > 0 writes 1..n to #2 as fast as it can, then prints
// "<instance> wrote <n>"; n < 0 writes the target (-n, -n) to #3 and prints
// "<instance> sent target <-n>".
// With PEER_RETURN_ON_DEACTIVATE set, the program runs its manager without
// blocking and returns from main once the component has been deactivated.
#ifndef PEER_H
#define PEER_H

#include <rtc/rtc.h>

#include <NavData.hh>

class Peer : public RTC::DataFlowComponentBase {
 public:
  Peer(RTC::Manager* manager);

  virtual RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id);
  virtual RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id);

 protected:
  RTC::TimedLong m_command;
  RTC::InPort<RTC::TimedLong> m_commandIn;
  RTC::TimedLong m_twin;
  RTC::InPort<RTC::TimedLong> m_twinIn;
  RTC::TimedLong m_out;
  RTC::OutPort<RTC::TimedLong> m_outOut;
  targetdata m_target;
  RTC::OutPort<targetdata> m_targetOut;
};

#endif
