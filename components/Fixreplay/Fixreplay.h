// Fixreplay: stands in for the receiver component GPS when no receiver is
// attached. Each new order 1 replays the recorded sentences of the file
// "gpsdata-GPRMC" in the working directory, one gpsdata record per second.
//
// Ports: "in"  RTC::TimedLong  the order (1 starts a replay)
//        "out" gpsdata         one record per line of the file
#ifndef FIXREPLAY_FIXREPLAY_H
#define FIXREPLAY_FIXREPLAY_H

#include "BasicDataType.hh"
#include "NavData.hh"

#include <rtc/rtc.h>

#include <string>

class Fixreplay : public RTC::DataFlowComponentBase {
 public:
  explicit Fixreplay(RTC::Manager* manager);
  ~Fixreplay() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;

 private:
  // Announces, decodes and publishes one entry of the table.
  void send_line(int number, const std::string& line);

  RTC::TimedLong m_in;
  RTC::InPort<RTC::TimedLong> m_inIn;
  gpsdata m_out;
  RTC::OutPort<gpsdata> m_outOut;
};

extern "C" void FixreplayInit(RTC::Manager* manager);

#endif
